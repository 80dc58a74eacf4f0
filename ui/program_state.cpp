/*
 * Creates the shared state on the first call and returns that object.
 */
#include "ui/program_state.h"

namespace tunelark {

ProgramState& Program() {
    static ProgramState state;
    return state;
}

}  // namespace tunelark
