/*
 * Reads a part-animation file from "Data\Animations\" and enters each track it yields as a new
 * CPPartAnimation in the caller's table, logging a refused file once and the dropped tracks in one
 * report. The loader's single instance pointer is also defined here and starts null.
 */
#include "scene/CPSceneLoader.h"

#include "core/CPFileReader.h"
#include "core/CPLog.h"
#include "core/ShownText.h"
#include "scene/PartAnimationFile.h"

#include <new>
#include <vector>

// Null until the host sets it; nothing here sets it.
CPSceneLoader* CPSceneLoader::Instance = nullptr;

void CPSceneLoader::LoadPartAnimations(const std::string& fileName, PartAnimationTable& out) {
    CPFileReader reader("Data\\Animations\\" + fileName, false);
    // A missing file returns silently; any other failed load is logged with the reader's own
    // problem text.
    if (reader.Load() != S_OK) {
        if (!reader.NotFound()) {
            CPLog::GetInstance().Write(0, "Animation file %s %s\n", reader.GetFileName().c_str(),
                                       reader.LoadProblem().c_str());
        }
        return;
    }
    std::vector<PartAnimationTrack> tracks;
    std::string problem;
    std::vector<std::string> dropped;
    bool read = false;
    // An allocation failure while reading becomes an ordinary refusal with its own text, so an
    // oversized or damaged file is logged instead of throwing out of the loader.
    try {
        read = PartAnimationFile::Read(reader, tracks, problem, &dropped);
    } catch (const std::bad_alloc&) {
        problem = "too large to hold in memory";
    }
    if (!read) {
        CPLog::GetInstance().Write(0, "Animation file %s refused: %s\n", reader.GetFileName().c_str(), problem.c_str());
        return;
    }
    if (!dropped.empty()) {
        for (std::string& track : dropped) {
            // Each dropped name is replaced by its ShownText form before it goes to the log.
            track = ShownText(track);
        }
        // One report for them all: a damaged file may hold thousands.
        CPLog::GetInstance().Write(0, "Animation file %s: %s %s left out\n", reader.GetFileName().c_str(),
                                   dropped.size() == 1 ? "track" : "tracks", FirstAndCount(dropped).c_str());
    }
    // Each track's keys and durations are moved into its new animation; assigning by name replaces
    // any earlier entry of the same name in out.
    for (PartAnimationTrack& track : tracks) {
        CPPartAnimation* animation = new CPPartAnimation();
        animation->SetKeys(std::move(track.Keys), std::move(track.Durations));
        out[track.Name] = animation;
    }
}
