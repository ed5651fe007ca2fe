// Profile and save-game functions: the profile's and the player's names, the six save slots,
// mission, races passed and points, the track records and score tables, and the difficulty
// settings. The state is the game data's; the save files are script/SaveGame.h's.
//
// Save names from scripts are bare file names (SaveGame::IsBareName); anything else is refused
// and logged. Table numbers and round counts are clamped to the tables and laps there are; with
// no score table at all CheckPlayerRecords answers false and GetRecords an empty table.
#include "script/ScriptAreas.h"

#include "script/SaveGame.h"
#include "script/ScriptApi.h"

#include "core/CPLog.h"
#include "core/ConfigVars.h"
#include "game/CPLevel.h"
#include "game/CPPlayer.h"
#include "interface/CPGameData.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace Script {

namespace {

// Every function below checks this pointer for null and then does nothing, or answers an empty
// string, zero, false or an empty table.
CPGameData* Data() { return CPGameData::Instance; }

// The score table a script's table number (1-based) stands for, clamped to the tables there
// are; null when there is none.
std::vector<ScoreRecord>* ScoreTable(CPGameData& data, int32_t number) {
    // With no score table at all there is nothing to clamp to, so callers get null.
    if (data.ScoreTables.empty()) {
        return nullptr;
    }
    const int64_t last = static_cast<int64_t>(data.ScoreTables.size());
    // The 1-based number is clamped, then made 0-based. With 3 tables, 0 or -5 gives index 0, 2
    // gives index 1, and 9 gives index 2.
    return &data.ScoreTables[static_cast<size_t>(std::clamp<int64_t>(number, 1, last) - 1)];
}

// Profile and names.

int SetPlayerName(lua_State* L) {
    if (CPGameData* data = Data()) {
        data->PlayerName = Text(L, 1);
    }
    return 0;
}

int GetPlayerName(lua_State* L) {
    // With an argument, the name is the handle's CarName, and a null handle gives the empty
    // string. With none, it is the profile's player name.
    if (lua_gettop(L) >= 1) {
        const CPPlayer* car = Handle<CPPlayer>(L, 1, "GetPlayerName");
        lua_pushstring(L, car != nullptr ? car->CarName.c_str() : "");
        return 1;
    }
    const CPGameData* data = Data();
    lua_pushstring(L, data != nullptr ? data->PlayerName.c_str() : "");
    return 1;
}

int SetProfileName(lua_State* L) {
    if (CPGameData* data = Data()) {
        SaveGame::CheckSaveProfile(*data, Text(L, 1));
    }
    return 0;
}

int GetProfileName(lua_State* L) {
    const CPGameData* data = Data();
    lua_pushstring(L, data != nullptr ? data->ProfileName.c_str() : "");
    return 1;
}

int NewPlayer(lua_State* L) {
    if (CPGameData* data = Data()) {
        data->PlayerName = Text(L, 1);
        // The name is set first, so slot 0's file is written with the new name.
        SaveGame::WriteSaveFile(*data, SaveGame::SlotFileName(0));
    }
    return 0;
}

int InitPlayer(lua_State*) {
    if (CPGameData* data = Data()) {
        data->LoadPlayerFile();
    }
    return 0;
}

// Save games.

int SaveGameFunction(lua_State*) {
    if (CPGameData* data = Data()) {
        SaveGame::SaveToSlot(*data);
    }
    return 0;
}

int LoadGame(lua_State* L) {
    if (CPGameData* data = Data()) {
        SaveGame::LoadGame(*data, Text(L, 1));
    }
    return 0;
}

int GetSaves(lua_State* L) {
    int count = 0;
    {
        // One entry per slot, empty by default. A slot whose file does not read as FileState::Read
        // keeps the empty string, so the table always has SlotCount entries.
        std::vector<std::string> profiles(SaveGame::SlotCount);
        for (int slot = 0; slot < SaveGame::SlotCount; ++slot) {
            SaveGame::Record record;
            std::string reason;
            if (SaveGame::ReadFile(SaveGame::SlotFileName(slot), record, reason) == SaveGame::FileState::Read) {
                profiles[static_cast<size_t>(slot)] = record.ProfileName;
            }
        }
        // Every file is read before anything is pushed. The pushes then run only over the copied
        // profile names.
        count = PushProtected(L, [&profiles](lua_State* S) {
            // Two results: the slot count, then a table 1..SlotCount of profile names in slot
            // order.
            lua_pushnumber(S, SaveGame::SlotCount);
            lua_createtable(S, SaveGame::SlotCount, 0);
            int index = 1;
            for (const std::string& profile : profiles) {
                lua_pushlstring(S, profile.data(), profile.size());
                lua_rawseti(S, -2, index++);
            }
            return 2;
        });
    }
    return Results(L, count);
}

int DeleteSave(lua_State* L) {
    SaveGame::DeleteSave(Text(L, 1));
    return 0;
}

// Mission, races, points.

// A number of the game data: its value (0 without game data), and its setter.
template <int32_t CPGameData::*Field>
int GetNumber(lua_State* L) {
    const CPGameData* data = Data();
    lua_pushnumber(L, data != nullptr ? data->*Field : 0);
    return 1;
}

template <int32_t CPGameData::*Field>
int SetNumber(lua_State* L) {
    if (CPGameData* data = Data()) {
        data->*Field = Int(L, 1);
    }
    return 0;
}

int ClearGameData(lua_State*) {
    if (CPGameData* data = Data()) {
        data->Clear();
    }
    return 0;
}

// Records and scores.

int GetBestTimeAttack(lua_State* L) {
    float best = 0.0f;
    const CPGameData* data = Data();
    // Without a current level the level is 0, which falls outside the check below.
    const int32_t level = CPLevel::Current != nullptr ? CPLevel::Current->GetLevelNumber() : 0;
    // Level 0 (and anything outside the ten tracks) has no record: 0, 0, 0.
    if (data != nullptr && level >= 1 && static_cast<size_t>(level) <= data->Records.size()) {
        // Track n keeps its record at index n - 1, so level 3 reads Records[2].
        best = data->Records[static_cast<size_t>(level) - 1].BestTime;
    }
    PushSplitTime(L, best);
    return 3;
}

int CheckPlayerRecords(lua_State* L) {
    const int32_t number = Int(L, 1);
    CPGameData* data = Data();
    // False without game data, without lap times, or without any score table.
    if (data == nullptr || data->LapTimes.empty() || ScoreTable(*data, number) == nullptr) {
        lua_pushboolean(L, false);
        return 1;
    }
    // The tuple compares minutes first, then seconds, then hundredths. So 1:05:90 is less than
    // 1:06:00.
    const auto key = [](const SplitTimeValue& t) { return std::tie(t.Minutes, t.Seconds, t.Hundredths); };
    SplitTimeValue best = SplitTime(data->LapTimes[0]);
    // Only the first Rounds laps count, at least one and at most the lap times there are. Rounds 0
    // looks at lap 1 alone; Rounds 5 with 3 lap times looks at 3.
    const size_t laps = std::min(static_cast<size_t>(std::max(data->Rounds, 1)), data->LapTimes.size());
    for (size_t i = 1; i < laps; ++i) {
        const SplitTimeValue lap = SplitTime(data->LapTimes[i]);
        if (key(lap) < key(best)) {
            best = lap;
        }
    }
    // The 1-based number is worked out again from the clamped pointer, so AddRecord gets a table
    // that exists. Number 9 with 4 tables gives table 4.
    const int32_t table = static_cast<int32_t>(ScoreTable(*data, number) - data->ScoreTables.data()) + 1;
    // The best lap goes in under the profile's name, and AddRecord's answer is returned as is.
    const bool entered = data->AddRecord(table, {data->ProfileName, best.Minutes, best.Seconds, best.Hundredths});
    lua_pushboolean(L, entered);
    return 1;
}

int GetRecords(lua_State* L) {
    const int32_t number = Int(L, 1);
    // A copy of the table's names and times first: the pushes may run the collector.
    struct Row {
        std::string Name;
        // A row with an empty name keeps this empty time.
        char Time[48] = "";
    };
    int count = 0;
    {
        std::vector<Row> rows;
        CPGameData* data = Data();
        if (const std::vector<ScoreRecord>* table = data != nullptr ? ScoreTable(*data, number) : nullptr) {
            rows.resize(table->size());
            for (size_t i = 0; i < table->size(); ++i) {
                const ScoreRecord& record = (*table)[i];
                rows[i].Name = record.Name;
                if (!record.Name.empty()) {
                    // Each part is two digits at least: 1, 5, 7 gives "01:05:07".
                    std::snprintf(rows[i].Time, sizeof(rows[i].Time), "%02d:%02d:%02d", record.Minutes, record.Seconds,
                                  record.Hundredths);
                }
            }
        }
        count = PushProtected(L, [&rows](lua_State* S) {
            // The row count is only a size hint, capped to fit an int.
            lua_createtable(S, static_cast<int>(std::min<size_t>(rows.size(), INT_MAX)), 0);
            int index = 1;
            for (const Row& row : rows) {
                // Each row is a two-element table {name, time}, stored at its place in the score
                // table.
                lua_createtable(S, 2, 0);
                lua_pushlstring(S, row.Name.data(), row.Name.size());
                lua_rawseti(S, -2, 1);
                lua_pushstring(S, row.Time);
                lua_rawseti(S, -2, 2);
                lua_rawseti(S, -2, index++);
            }
            return 1;
        });
    }
    return Results(L, count);
}

int SaveScore(lua_State*) {
    // Without game data nothing is written or logged. A failed write is only logged.
    if (const CPGameData* data = Data(); data != nullptr && !data->SaveScores()) {
        CPLog::GetInstance().Write(0, "SaveScore: %s: cannot be written, the old file stays\n",
                                   CPGameData::ScoresFileName);
    }
    return 0;
}

// Difficulty.

int SetDifficulty(lua_State* L) {
    // Difficulty is the config value cam_speed; GetDifficulty answers true for any nonzero value.
    Cfg::cam_speed = Int(L, 1);
    return 0;
}

int GetDifficulty(lua_State* L) {
    lua_pushboolean(L, Cfg::cam_speed != 0);
    return 1;
}

int SetDifficult(lua_State* L) {
    if (CPGameData* data = Data()) {
        data->DifficultyFlag = Flag(L, 1);
        // The coefficients are reloaded right after the flag is set.
        data->LoadCoefficients();
    }
    return 0;
}

int GetDifficult(lua_State* L) {
    const CPGameData* data = Data();
    // A number, 1 or 0, rather than a boolean, unlike GetDifficulty.
    lua_pushnumber(L, data != nullptr && data->DifficultyFlag ? 1 : 0);
    return 1;
}

}  // namespace

// Each list ends with a null pair, as luaL_Reg lists must.
extern const luaL_Reg SaveFunctionsA[] = {
    {"SetPlayerName", SetPlayerName},
    {"GetPlayerName", GetPlayerName},
    {"SetProfileName", SetProfileName},
    {"GetProfileName", GetProfileName},
    {"NewPlayer", NewPlayer},
    {"InitPlayer", InitPlayer},
    {"SaveGame", SaveGameFunction},
    {"LoadGame", LoadGame},
    {"GetSaves", GetSaves},
    {"DeleteSave", DeleteSave},
    {"SetCurrentMission", SetNumber<&CPGameData::CurrentMission>},
    {"SetCurrentRace", SetNumber<&CPGameData::CurrentMission>},
    {"GetCurrentMission", GetNumber<&CPGameData::CurrentMission>},
    {"GetCurrentRace", GetNumber<&CPGameData::CurrentMission>},
    {"GetNumRacesPassed", GetNumber<&CPGameData::RacesPassed>},
    {"SetNumRacesPassed", SetNumber<&CPGameData::RacesPassed>},
    {"GetPoints", GetNumber<&CPGameData::Points>},
    {"SetPoints", SetNumber<&CPGameData::Points>},
    {"ClearGameData", ClearGameData},
    {"GetBestTimeAttack", GetBestTimeAttack},
    {"CheckPlayerRecords", CheckPlayerRecords},
    {"GetRecords", GetRecords},
    {"SaveScore", SaveScore},
    {"SetDifficulty", SetDifficulty},
    {"GetDifficult", GetDifficult},
    {nullptr, nullptr},
};

// This second list holds GetDifficulty and SetDifficult, apart from their counterparts in the
// first list.
extern const luaL_Reg SaveFunctionsB[] = {
    {"GetDifficulty", GetDifficulty},
    {"SetDifficult", SetDifficult},
    {nullptr, nullptr},
};

}  // namespace Script
