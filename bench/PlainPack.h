// A plain reader of a game pack (docs/PackFormat.md), as a program that only reads packs
// would write it, for the baselines of benchmarks that read pack members: the pack opened
// once, its directory checked and kept in a hash map, each member read with one pread and
// its scrambling taken off in runs of the key. The key is the format's, copied once when
// the pack is opened; no engine code runs in a read.
#pragma once

#include "core/Scramble.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unordered_map>
#include <vector>

class PlainPack {
public:
    explicit PlainPack(const std::string& hostPath) {
        for (size_t i = 0; i < ScrambleKeyLength; ++i) key[i] = ScrambleKeyByte(i);
        descriptor = open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor >= 0 && !ReadDirectory()) {
            close(descriptor);
            descriptor = -1;
        }
    }
    ~PlainPack() {
        if (descriptor >= 0) close(descriptor);
    }
    PlainPack(const PlainPack&) = delete;
    PlainPack& operator=(const PlainPack&) = delete;

    bool IsOpen() const { return descriptor >= 0; }

    // Whether the pack lists the member (name as the directory spells it: lower-cased).
    bool Has(std::string_view name) const { return members.find(name) != members.end(); }

    // The member's bytes, unscrambled; false when it is not listed or not read whole. The
    // name is lower-cased first, as members are listed.
    bool Read(std::string_view name, std::vector<uint8_t>& out) const {
        lowered.assign(name);
        for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        const auto found = members.find(std::string_view(lowered));
        if (found == members.end()) return false;
        out.resize(found->second.size);
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = pread(descriptor, out.data() + got, out.size() - got,
                                    static_cast<off_t>(found->second.offset + got));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            got += static_cast<size_t>(n);
        }
        // Restrict: bytes may alias anything, and the loop must not reload the key per byte.
        for (size_t at = 0; at < out.size(); at += ScrambleKeyLength) {
            uint8_t* __restrict bytes = out.data() + at;
            const uint8_t* __restrict keyBytes = key;
            const size_t run = std::min(out.size() - at, ScrambleKeyLength);
            for (size_t k = 0; k < run; ++k) bytes[k] = static_cast<uint8_t>(bytes[k] - keyBytes[k]);
        }
        return true;
    }

private:
    struct Member {
        uint32_t offset = 0;
        uint32_t size = 0;
    };
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };

    static uint32_t Get32(const uint8_t* at) {
        return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
               static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
    }

    // The header and directory with the format's checks: magic, version, the directory inside
    // the file and filled exactly by its entries, every member after it and inside the file.
    bool ReadDirectory() {
        struct stat info{};
        uint8_t header[16];
        if (fstat(descriptor, &info) != 0 || pread(descriptor, header, sizeof(header), 0) != sizeof(header) ||
            std::memcmp(header, "TWPK", 4) != 0 || Get32(header + 4) != 1) {
            return false;
        }
        const auto fileSize = static_cast<uint64_t>(info.st_size);
        const uint32_t count = Get32(header + 8);
        const uint64_t start = 16 + uint64_t{Get32(header + 12)};
        if (start > fileSize) return false;
        std::vector<uint8_t> directory(start - 16);
        if (pread(descriptor, directory.data(), directory.size(), 16) != static_cast<ssize_t>(directory.size())) {
            return false;
        }
        size_t at = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (directory.size() - at < 4) return false;
            const uint32_t length = Get32(&directory[at]);
            at += 4;
            if (length == 0 || length > 1024 || directory.size() - at < uint64_t{length} + 8) return false;
            std::string name(reinterpret_cast<const char*>(&directory[at]), length);
            at += length;
            const Member member{Get32(&directory[at]), Get32(&directory[at + 4])};
            at += 8;
            if (member.offset < start || uint64_t{member.offset} + member.size > fileSize) return false;
            for (char& c : name) {
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            }
            members.emplace(std::move(name), member);
        }
        return at == directory.size();
    }

    int descriptor = -1;
    std::unordered_map<std::string, Member, NameHash, std::equal_to<>> members;
    uint8_t key[ScrambleKeyLength] = {};
    mutable std::string lowered;  // the name being looked up, kept for its capacity
};
