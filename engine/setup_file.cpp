#include "engine/setup_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/file_replacer.h"
#include "platform/notices.h"
#include "platform/read_only_file.h"

namespace tunelark {
namespace {

// The seven fields in file order.
std::vector<std::span<std::int16_t>> Fields(AnalysisSettings& s) {
    return {s.channelFrom,          s.channelTo,      s.channelProgram, {&s.filterPercent, 1},
            {&s.sustainWindows, 1}, {&s.timeBase, 1}, {&s.tempo, 1}};
}

// Replaces the first `count` bytes of the field's little-endian form.
void StoreBytes(std::span<std::int16_t> field, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        auto value = static_cast<std::uint16_t>(field[i / 2]);
        if (i % 2 == 0) {
            value = static_cast<std::uint16_t>((value & 0xFF00) | bytes[i]);
        } else {
            value = static_cast<std::uint16_t>((value & 0x00FF) | (bytes[i] << 8));
        }
        field[i / 2] = static_cast<std::int16_t>(value);
    }
}

std::vector<std::uint8_t> Encode(const AnalysisSettings& settings) {
    AnalysisSettings copy = settings;
    std::vector<std::uint8_t> bytes;
    for (std::span<std::int16_t> field : Fields(copy)) {
        for (std::int16_t v : field) {
            auto u = static_cast<std::uint16_t>(v);
            bytes.push_back(static_cast<std::uint8_t>(u & 0xFF));
            bytes.push_back(static_cast<std::uint8_t>(u >> 8));
        }
    }
    return bytes;
}

}  // namespace

bool LoadSetupFile(AnalysisSettings& settings, const std::string& path) {
    // Read only, so that a read-only file loads; a pipe without a writer cannot
    // hang the program, since only a regular file is opened.
    std::optional<ReadOnlyFile> file = ReadOnlyFile::Open(path);
    if (!file) {
        ShowFileError(path);
        return false;
    }
    std::uint64_t offset = 0;
    for (std::span<std::int16_t> field : Fields(settings)) {
        std::uint8_t bytes[32];
        std::size_t wanted = field.size_bytes();
        std::size_t got = file->ReadAt(offset, bytes, wanted);
        offset += got;
        StoreBytes(field, bytes, got);
        if (got < wanted) {
            ShowFileError("Read Error");
            return false;
        }
    }
    NormaliseChannelMap(settings);
    return true;
}

void SaveSetupFile(const AnalysisSettings& settings, const std::string& path) {
    const std::vector<std::uint8_t> bytes = Encode(settings);
    // An earlier file of that name is replaced only by a complete new one; a
    // device or a pipe is written in place.
    FileReplacement file;
    if (file.Begin(path)) {
        ShowFileError(path);
        return;
    }
    if (file.Write(bytes.data(), bytes.size()) || file.Commit()) ShowFileError("Write Error");
}

}  // namespace tunelark
