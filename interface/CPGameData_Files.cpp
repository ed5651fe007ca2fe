// The campaign files applied to the game data: each file is read whole and parsed first
// (CampaignFiles.h); only a file that made sense changes anything.
#include "interface/CPGameData.h"

#include "core/CPFileReader.h"
#include "core/CPFileWriter.h"
#include "core/CPLog.h"
#include "core/ConfigVars.h"
#include "core/ShownText.h"
#include "interface/CampaignFiles.h"

#include <new>
#include <utility>

namespace {

// Hands the file's bytes to the parsers as text; its length is passed alongside.
const char* TextOf(const CPFileReader& reader) { return reinterpret_cast<const char*>(reader.GetData()); }

void LogRefused(const std::string& fileName, const CampaignFileError& error, const char* consequence) {
    // Writes one log line: the file error as FormatFileError puts it, then in parentheses what
    // follows from it.
    CPLog::GetInstance().Write(0, "%s (%s)\n", FormatFileError(fileName, error).c_str(), consequence);
}

// Loads a campaign file within its bound. A missing file is the caller's to handle quietly; one
// that is there and cannot be read whole is logged with the consequence.
bool LoadBounded(CPFileReader& reader, const std::string& fileName, const char* consequence) {
    if (SUCCEEDED(reader.Load())) {
        return true;
    }
    // A missing file is not logged, but every other load failure is.
    if (!reader.NotFound()) {
        CPLog::GetInstance().Write(0, "%s: %s (%s)\n", fileName.c_str(), reader.LoadProblem().c_str(), consequence);
    }
    return false;
}

// The parse of a file that fit its bound may still ask for more memory than is left.
template <typename Parse>
bool WithinMemory(const std::string& fileName, const char* consequence, Parse&& parse) {
    try {
        // A bad_alloc from the parse becomes a logged false, the same as a refused file.
        return parse();
    } catch (const std::bad_alloc&) {
        CPLog::GetInstance().Write(0, "%s: too large to hold in memory (%s)\n", fileName.c_str(), consequence);
        return false;
    }
}

}  // namespace

bool CPGameData::LoadPlayerFile() {
    CPFileReader reader(PlayerFileName, false, FileBound::Text);
    // Any failed load, whether the file is missing or unreadable, resets both copies of the car to
    // CarSettings().
    if (!LoadBounded(reader, PlayerFileName, "the car is the default one")) {
        SetCarSettings(CarSettings());
        CommitCarSettings();
        return false;
    }
    PlayerFile file;
    CampaignFileError error;
    const char* refused = "the car is left as it was";
    // Parsing and the catalogue check both run before anything is applied, so a file naming an
    // unknown item leaves both cars untouched.
    if (!WithinMemory(PlayerFileName, refused, [&] {
            if (!ParsePlayerFile(TextOf(reader), reader.GetLength(), file, error) ||
                !CheckPlayerFileItems(file, *this, error)) {
                LogRefused(PlayerFileName, error, refused);
                return false;
            }
            return true;
        })) {
        return false;
    }
    // The edited car and the committed car end up equal.
    SetCarSettings(file.Car);
    CommitCarSettings();
    return true;
}

void CPGameData::LoadCoefficients() {
    // With cam_speed nonzero and DifficultyFlag set, the file is not read at all.
    if (Cfg::cam_speed != 0 && DifficultyFlag) {
        Coefficient1 = 1.0f;
        DamageCoefficient = 1.0f;
        BonusCoefficient = 1.0f;
        LevelTimeCoefficient = 1.0f;
        return;
    }
    CPFileReader reader(CoefficientsFileName, false, FileBound::Text);
    if (!LoadBounded(reader, CoefficientsFileName, "the coefficients are left as they were")) {
        return;
    }
    CoefficientsFile file;
    if (!WithinMemory(CoefficientsFileName, "the coefficients are left as they were", [&] {
            file = ParseCoefficients(TextOf(reader), reader.GetLength());
            return true;
        })) {
        return;
    }
    // A short file is applied, not refused. A file with 2 lines logs "holds 2 of its 4
    // coefficients", and the two it lacks are 0.0.
    if (file.LinesRead < static_cast<int>(file.Values.size())) {
        CampaignFileError error;
        error.Reason = "holds " + std::to_string(file.LinesRead) + " of its 4 coefficients";
        LogRefused(CoefficientsFileName, error, "the missing ones are 0.0");
    }
    // The file gives the coefficients in this order: the first coefficient, then damage, bonus and
    // level time.
    Coefficient1 = file.Values[0];
    DamageCoefficient = file.Values[1];
    BonusCoefficient = file.Values[2];
    LevelTimeCoefficient = file.Values[3];
}

bool CPGameData::LoadMissionInfo(const std::string& name,
                                 const std::unordered_map<std::string, D3DXVECTOR3>& sources) {
    const std::string fileName = std::string(MissionFolder) + "\\" + name;
    CPFileReader reader(fileName, false, FileBound::Text);
    // When the file cannot be loaded only MissionSources is cleared; EnemySources keeps the
    // previous mission's sources.
    if (!LoadBounded(reader, fileName, "the mission has no sources")) {
        MissionSources.clear();
        return false;
    }
    MissionFile file;
    CampaignFileError error;
    const char* refused = "the mission is left as it was";
    if (!WithinMemory(fileName, refused, [&] {
            if (!ParseMissionFile(TextOf(reader), reader.GetLength(), file, error)) {
                LogRefused(fileName, error, refused);
                return false;
            }
            return true;
        })) {
        return false;
    }
    // Once the parse has passed, the mission is applied: the checkpoints replace MissionSources,
    // and EnemySources is rebuilt, grouped by each source line's Group.
    MissionSources = std::move(file.Checkpoints);
    EnemySources.clear();
    // One report for all sources the level has no position for: a damaged file may hold thousands.
    std::vector<std::string> unplaced;
    int firstUnplacedLine = 0;
    for (MissionSourceLine& line : file.Sources) {
        const auto position = sources.find(line.PositionName);
        if (position == sources.end()) {
            // Only the first unplaced source's line number goes into the report.
            if (unplaced.empty()) {
                firstUnplacedLine = line.Line;
            }
            unplaced.push_back(QuotedText(line.PositionName));
            continue;
        }
        EnemySourcePoint point;
        point.Position = position->second;
        point.Kind = line.Kind;
        point.Value = line.Value;
        point.EnemyRanges = std::move(line.EnemyRanges);
        // Within a group, sources keep their file order.
        EnemySources[line.Group].push_back(std::move(point));
    }
    if (!unplaced.empty()) {
        // A single unplaced name logs "position" with "the source is skipped"; several log the
        // plural forms with FirstAndCount's summary of the names.
        const bool one = unplaced.size() == 1;
        CampaignFileError missing{firstUnplacedLine, std::string("the level has no source ") +
                                                         (one ? "position " : "positions ") + FirstAndCount(unplaced)};
        LogRefused(fileName, missing, one ? "the source is skipped" : "the sources are skipped");
    }
    return true;
}

bool CPGameData::SaveScores() const {
    CPFileWriter writer(ScoresFileName, true);
    // Whether the write succeeded is known only from Save.
    WriteScoreTables(ScoreTables, writer);
    return SUCCEEDED(writer.Save());
}

bool CPGameData::LoadScores() {
    CPFileReader reader(ScoresFileName, true, FileBound::Text);
    const char* refused = "the score tables are left as they were";
    if (!LoadBounded(reader, ScoresFileName, refused)) {
        return false;
    }
    std::vector<std::vector<ScoreRecord>> tables;
    CampaignFileError error;
    if (!WithinMemory(ScoresFileName, refused, [&] {
            // The file is read against the current number of tables and seven records per table,
            // into a local copy, so a refused file leaves ScoreTables as it was.
            if (!ReadScoreTables(reader.GetData(), static_cast<size_t>(reader.GetLength()), ScoreTables.size(),
                                 ScoreTableSize, tables, error)) {
                LogRefused(ScoresFileName, error, refused);
                return false;
            }
            return true;
        })) {
        return false;
    }
    ScoreTables = std::move(tables);
    return true;
}
