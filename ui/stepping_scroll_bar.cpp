#include "ui/stepping_scroll_bar.h"

#include <wx/dcclient.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/timer.h>

#include <algorithm>
#include <memory>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

namespace tunelark {
namespace {

constexpr int kRepeatDelayMs = 400;  // a held arrow starts repeating after this
constexpr int kRepeatEveryMs = 60;

// The steps a key moves the thumb by; 0 for other keys.
int KeySteps(const wxScrollBar& bar, int keyCode) {
    switch (keyCode) {
        case WXK_UP:
        case WXK_NUMPAD_UP:
            return -1;
        case WXK_DOWN:
        case WXK_NUMPAD_DOWN:
            return 1;
        case WXK_PAGEUP:
        case WXK_NUMPAD_PAGEUP:
            return -bar.GetPageSize();
        case WXK_PAGEDOWN:
        case WXK_NUMPAD_PAGEDOWN:
            return bar.GetPageSize();
        case WXK_HOME:
        case WXK_NUMPAD_HOME:
            return -bar.GetRange();
        case WXK_END:
        case WXK_NUMPAD_END:
            return bar.GetRange();
    }
    return 0;
}

void MoveBy(wxScrollBar& bar, int steps, const std::function<void()>& moved) {
    const int last = std::max(0, bar.GetRange() - bar.GetThumbSize());
    const int position = std::clamp(bar.GetThumbPosition() + steps, 0, last);
    if (position == bar.GetThumbPosition()) return;
    bar.SetThumbPosition(position);
    moved();
}

// One arrow at an end of a bar: a click steps the bar once, holding it repeats.
// The toolkit's own arrows glide while held and do not step on a short click.
class BarArrow : public wxWindow {
  public:
    BarArrow(wxScrollBar& bar, wxRect rect, int step, std::shared_ptr<std::function<void()>> moved)
        : wxWindow(bar.GetParent(), wxID_ANY, rect.GetPosition(), rect.GetSize(),
                   wxBORDER_NONE | wxFULL_REPAINT_ON_RESIZE),
          bar_(bar),
          step_(step),
          moved_(std::move(moved)),
          repeat_(this) {
        Bind(wxEVT_PAINT, &BarArrow::OnPaint, this);
        Bind(wxEVT_LEFT_DOWN, &BarArrow::OnPress, this);
        Bind(wxEVT_LEFT_DCLICK, &BarArrow::OnPress, this);
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent&) { Release(); });
        Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { Release(); });
        Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            Step();
            repeat_.Start(kRepeatEveryMs);
        });
    }
    bool AcceptsFocus() const override { return false; }

  private:
    void OnPress(wxMouseEvent&) {
        if (!bar_.IsEnabled()) return;
        if (!HasCapture()) CaptureMouse();
        Step();
        repeat_.StartOnce(kRepeatDelayMs);
    }
    void Release() {
        repeat_.Stop();
        if (HasCapture()) ReleaseMouse();
    }
    void Step() { MoveBy(bar_, step_, *moved_); }

    void OnPaint(wxPaintEvent&) {
        wxPaintDC dc(this);
        const wxSize size = GetClientSize();
        dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE)));
        dc.DrawRectangle(0, 0, size.x, size.y);
        const int half = std::max(2, std::min(size.x, size.y) / 4);
        const int cx = size.x / 2, cy = size.y / 2;
        // The base of the triangle away from where it points.
        const int base = step_ < 0 ? cy + half / 2 : cy - half / 2;
        const int tip = step_ < 0 ? cy - half / 2 : cy + half / 2;
        wxPoint triangle[3] = {{cx - half, base}, {cx + half, base}, {cx, tip}};
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT)));
        dc.DrawPolygon(3, triangle);
    }

    wxScrollBar& bar_;
    int step_;
    std::shared_ptr<std::function<void()>> moved_;
    wxTimer repeat_;
};

#ifdef __WXGTK__
struct WheelSteps {
    wxScrollBar* bar;
    std::shared_ptr<std::function<void()>> moved;
    double smooth = 0;  // a touchpad's scrolling not yet come to a whole step
};

// The toolkit moves a bar by a share of its length per notch: here one notch
// is one step. The wheel is taken from the first signal of each event, since
// the window library answers the wheel's own signal before the bar sees it.
gboolean OnEvent(GtkWidget*, GdkEvent* any, gpointer data) {
    if (any->type != GDK_SCROLL) return FALSE;
    const GdkEventScroll* event = &any->scroll;
    auto& wheel = *static_cast<WheelSteps*>(data);
    int steps = 0;
    if (event->direction == GDK_SCROLL_UP) steps = -1;
    if (event->direction == GDK_SCROLL_DOWN) steps = 1;
    if (event->direction == GDK_SCROLL_SMOOTH) {
        wheel.smooth += event->delta_y;
        steps = static_cast<int>(wheel.smooth);
        wheel.smooth -= steps;
    }
    if (steps != 0) MoveBy(*wheel.bar, steps, *wheel.moved);
    return TRUE;
}

void DeleteWheelSteps(gpointer data, GClosure*) {
    delete static_cast<WheelSteps*>(data);
}
#endif

constexpr const char* kWarpsSlider = "gtk-primary-button-warps-slider";

}  // namespace

void MakeSteppingBar(wxScrollBar& bar, std::function<void()> moved) {
    auto onMoved = std::make_shared<std::function<void()>>(std::move(moved));
    const wxRect whole = bar.GetRect();
    const int arrow = std::min(whole.width, whole.height / 4);
    new BarArrow(bar, wxRect(whole.x, whole.y, whole.width, arrow), -1, onMoved);
    new BarArrow(bar, wxRect(whole.x, whole.GetBottom() + 1 - arrow, whole.width, arrow), 1,
                 onMoved);
    bar.SetSize(wxRect(whole.x, whole.y + arrow, whole.width, whole.height - 2 * arrow));
    bar.Bind(wxEVT_KEY_DOWN, [&bar, onMoved](wxKeyEvent& event) {
        const int steps = KeySteps(bar, event.GetKeyCode());
        if (steps == 0 || event.HasAnyModifiers()) {
            event.Skip();
            return;
        }
        MoveBy(bar, steps, *onMoved);
    });
#ifdef __WXGTK__
    GtkWidget* widget = bar.GetHandle();
    // A click may give the bar the focus, for its keys; Tab still passes it by.
    gtk_widget_set_can_focus(widget, TRUE);
    g_signal_connect_data(widget, "event", G_CALLBACK(OnEvent), new WheelSteps{&bar, onMoved},
                          DeleteWheelSteps, GConnectFlags(0));
#endif
}

TroughClicksPage::TroughClicksPage() {
#ifdef __WXGTK__
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gboolean warps = TRUE;
    g_object_get(settings, kWarpsSlider, &warps, nullptr);
    previous_ = warps;
    g_object_set(settings, kWarpsSlider, FALSE, nullptr);
#endif
}

TroughClicksPage::~TroughClicksPage() {
#ifdef __WXGTK__
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_set(settings, kWarpsSlider, previous_ ? TRUE : FALSE, nullptr);
#endif
}

}  // namespace tunelark
