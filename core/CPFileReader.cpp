#include "core/CPFileReader.h"

#include "core/PackFiles.h"
#include "core/Scramble.h"
#include "core/StringUtil.h"
#include "platform/files/HostFiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Reads exactly size bytes of an open file into data from offset; false on any shortfall
// (what arrived stays in data).
bool ReadAt(std::FILE* file, long offset, std::vector<uint8_t>& data, size_t size) {
    if (std::fseek(file, offset, SEEK_SET) != 0) {
        return false;
    }
    data.resize(size);
    return size == 0 || std::fread(data.data(), 1, size, file) == size;
}

uint32_t LittleEndian32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 | static_cast<uint32_t>(at[2]) << 16 |
           static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

std::string FileBoundText(uint64_t bound) {
    if (bound >= (uint64_t{1} << 20) && bound % (uint64_t{1} << 20) == 0) {
        return std::to_string(bound >> 20) + " MiB";
    }
    if (bound >= (uint64_t{1} << 10) && bound % (uint64_t{1} << 10) == 0) {
        return std::to_string(bound >> 10) + " KiB";
    }
    return std::to_string(bound) + (bound == 1 ? " byte" : " bytes");
}

CPFileReader::CPFileReader(const std::string& name, bool scrambled, uint64_t bound)
    // The cursor and lengths are ints: larger files are refused, not misread.
    : FileName(name), Scrambled(scrambled), Bound(bound < INT32_MAX ? bound : INT32_MAX) {
    ToLower(FileName);
}

HRESULT CPFileReader::Load() {
    // The bound keeps a file's own size in check; what is left of memory may still fall short.
    try {
        return LoadWhole();
    } catch (const std::bad_alloc&) {
        Data.clear();
        Data.shrink_to_fit();
        LastLoad = Outcome::NotWhole;
        return E_FAIL;
    }
}

HRESULT CPFileReader::LoadWhole() {
    // One open, one fstat for the length and one read: the length comes with the file, so no
    // seeks are needed. The bound is at most INT32_MAX (the cursor and lengths are ints).
    // One batch: a pack member's look on disk and the check of its pack read the change queue
    // and the working directory once.
    const HostFiles::Batch batch;
    switch (HostFiles::ReadWhole(FileName, Data, Bound)) {
        case HostFiles::ReadResult::Read:
            if (Scrambled) {
                UnscrambleBuffer(Data);
            }
            LastLoad = Outcome::Loaded;
            return S_OK;
        case HostFiles::ReadResult::Failed:
            LastLoad = Outcome::NotWhole;
            return E_FAIL;
        case HostFiles::ReadResult::NotOpened:
            break;
    }
    return LoadFromPacks();
}

std::string CPFileReader::LoadProblem() const {
    switch (LastLoad) {
        case Outcome::NotFound:
            return "cannot be read";
        case Outcome::NotWhole:
            return "cannot be read whole (at most " + FileBoundText(Bound) + ")";
        case Outcome::NotLoaded:
        case Outcome::Loaded:
            break;
    }
    return std::string();
}

namespace {

// Reads exactly size bytes at offset from a held descriptor; false on any shortfall.
bool ReadHeld(int descriptor, uint32_t offset, std::vector<uint8_t>& data, size_t size) {
    data.resize(size);
    size_t got = 0;
    while (got < size) {
        const ssize_t n = pread(descriptor, data.data() + got, size - got, static_cast<off_t>(offset) + got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        got += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

HRESULT CPFileReader::LoadFromPacks() {
    const HostFiles::HostPath packPaths;  // the host's own paths, whoever names the member
    LastLoad = Outcome::NotWhole;
    for (const PackEntry& pack : PackFiles) {
        const auto member = pack.Directory.find(FileName);
        if (member == pack.Directory.end()) {
            continue;
        }
        if (member->second.Size > Bound) {
            return E_FAIL;
        }
        // The held pack serves while its path still names it; one that was removed or replaced
        // is opened by its path, as a pack that was never held is.
        if (pack.File != nullptr && HostFiles::SameFile(pack.PackPath, pack.File->Device, pack.File->Inode)) {
            const bool complete = ReadHeld(pack.File->Descriptor, member->second.Offset, Data, member->second.Size);
            UnscrambleBuffer(Data);
            return Finish(complete);
        }
        std::FILE* file = HostFiles::Open(pack.PackPath, "rb");
        if (file == nullptr) {
            continue;  // a later pack may list the same member
        }
        const bool complete = ReadAt(file, static_cast<long>(member->second.Offset), Data, member->second.Size);
        UnscrambleBuffer(Data);
        std::fclose(file);
        return Finish(complete);
    }
    LastLoad = Outcome::NotFound;
    return E_FAIL;
}

HRESULT CPFileReader::Finish(bool complete) {
    LastLoad = complete ? Outcome::Loaded : Outcome::NotWhole;
    return complete ? S_OK : E_FAIL;
}

const uint8_t* CPFileReader::Take(int n) {
    const int left = static_cast<int>(Data.size()) - Cursor;
    if (n < 0 || n > left) {
        Cursor = static_cast<int>(Data.size());
        return nullptr;
    }
    const uint8_t* at = Data.data() + Cursor;
    Cursor += n;
    return at;
}

HRESULT CPFileReader::Read(void* destination, int n) {
    if (n <= 0) {
        return S_OK;
    }
    if (const uint8_t* at = Take(n)) {
        std::memcpy(destination, at, static_cast<size_t>(n));
    }
    return S_OK;
}

int CPFileReader::ReadInt() {
    const uint8_t* at = Take(4);
    if (at == nullptr) {
        return 0;
    }
    return static_cast<int32_t>(LittleEndian32(at));
}

float CPFileReader::ReadFloat() {
    const uint8_t* at = Take(4);
    if (at == nullptr) {
        return 0.0f;
    }
    const uint32_t bits = LittleEndian32(at);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void CPFileReader::ReadString(std::string& text) {
    text.clear();
    // A length that does not fit takes the cursor to the end, like any read past it.
    const uint8_t* length = Take(4);
    if (length == nullptr) {
        return;
    }
    const int n = static_cast<int32_t>(LittleEndian32(length));
    const uint8_t* bytes = Take(n);
    if (bytes == nullptr) {
        return;
    }
    const void* zero = std::memchr(bytes, 0, static_cast<size_t>(n));
    const size_t used = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - bytes) : static_cast<size_t>(n);
    text.assign(reinterpret_cast<const char*>(bytes), used);
}
