// Whole-file reader of the engine's data files.
//
// Load reads the file with one open, one fstat (its length) and one read; a file that is not on
// disk is looked up by its lower-cased name in the pack files (members are stored scrambled),
// read from the pack's held descriptor without opening it again. The typed reads then
// work on memory: 32-bit little-endian ints and floats, and strings stored as an int length
// and that many bytes.
//
// The reads never leave the buffer: a read that does not fit in what is left gives 0 (ints,
// floats), "" (strings) or copies nothing (Read) and moves the cursor to the end, where every
// later read fails the same way. A string length that is negative or larger than what is left
// counts as such a read. Callers still compare against GetLength to tell short data from zeros.
//
// Every data file has a size bound far above what a real one holds (docs/DataFiles.md lists
// them): a longer file, on disk or in a pack, is refused before any of it is read, so a damaged
// or hostile file can neither exhaust memory nor hold the program up parsing it.
#pragma once

#include "platform/win32/WinTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace FileBound {
// Text files: configuration, descriptions, campaign files, interface screens, fonts, scripts.
constexpr uint64_t Text = uint64_t{1} << 20;
// Level files.
constexpr uint64_t Level = uint64_t{64} << 20;
// Everything else (meshes, textures, animations, sky meshes, save games): the default.
constexpr uint64_t Asset = uint64_t{256} << 20;
}  // namespace FileBound

// "1 MiB", "64 MiB", "1536 KiB", "100 bytes": a bound as messages give it.
std::string FileBoundText(uint64_t bound);

class CPFileReader {
public:
    // The name is lower-cased; `scrambled` asks for a disk file to be unscrambled after loading
    // (pack members are always unscrambled). A file longer than `bound` bytes is not loaded.
    CPFileReader(const std::string& name, bool scrambled, uint64_t bound = FileBound::Asset);
    virtual ~CPFileReader() = default;

    // S_OK, or E_FAIL when the file can be neither read from disk nor from a pack. A failed
    // load may leave part of the file in the buffer. The cursor is not reset.
    HRESULT Load();
    // Why the last Load failed, for a message after the file name: "cannot be read" (no such
    // file on disk or in a pack), "cannot be read whole (at most 1 MiB)" (longer than its bound,
    // or it ended early); empty after a load that succeeded.
    std::string LoadProblem() const;
    // Whether the last Load found no such file at all (optional files are often missing).
    bool NotFound() const { return LastLoad == Outcome::NotFound; }

    const uint8_t* GetData() const { return Data.data(); }
    int GetLength() const { return static_cast<int>(Data.size()); }
    int GetCursor() const { return Cursor; }
    const std::string& GetFileName() const { return FileName; }

    // Copies n bytes at the cursor; always S_OK (see above for reads past the end).
    HRESULT Read(void* destination, int n);
    int ReadInt();
    float ReadFloat();
    // The string's bytes up to its first zero byte; the cursor moves past all of them.
    void ReadString(std::string& text);

private:
    enum class Outcome { NotLoaded, Loaded, NotFound, NotWhole };

    HRESULT LoadFromPacks();
    HRESULT LoadWhole();
    HRESULT Finish(bool complete);
    // Moves the cursor past n bytes and returns where they start, or null (cursor to the end)
    // when fewer than n are left.
    const uint8_t* Take(int n);

    std::vector<uint8_t> Data;
    std::string FileName;
    bool Scrambled;
    uint64_t Bound;
    Outcome LastLoad = Outcome::NotLoaded;
    int Cursor = 0;
};
