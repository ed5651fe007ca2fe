/*
 * Tests for CPGameData: its starting state, car pricing over the item catalogues, catalogue lookup
 * and insertion order, ranked score tables, money updates sent as commands, the race reset done by
 * Clear, bonus bookkeeping, and the edit-then-commit flow for car settings. The
 * anonymous-namespace helpers build priced items, a shop with one item per catalogue and score
 * records, so each test can state its expected values as plain numbers or name lists. The money
 * test needs a command dispatcher set as the global instance, with a started script task
 * registered as "gamemenu". It resets that global before returning.
 */
#include "interface/CPGameData.h"

#include "core/CPCommandDispatcher.h"
#include "core/CPScriptTask.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Sets only the price and leaves every other field at its default, because pricing reads nothing
// else.
WeaponInfo Weapon(int32_t price) {
    WeaponInfo weapon;
    weapon.Price = price;
    return weapon;
}

PartInfo PricedPart(int32_t price) {
    PartInfo part;
    part.Price = price;
    return part;
}

// A shop with one item of each kind, priced in distinct powers of two so a sum shows which
// items it counted.
void FillShop(CPGameData& data) {
    data.Weapons.Add("mg", Weapon(1));
    data.Weapons.Add("rocket", Weapon(2));
    data.Equipment.Add("nitro", PricedPart(4));
    data.Equipment.Add("radar", PricedPart(8));
    data.Armor.Add("plate", PricedPart(16));
    data.Bumpers.Add("ram", PricedPart(32));
    EngineInfo engine;
    engine.Price = 64;
    data.Engines.Add("v8", engine);
    MineInfo mine;
    mine.Price = 128;
    data.Mines.Add("spike", mine);
    SuperWeaponInfo super;
    // The super weapon's price is multiplied by its charge count, so 250 gives 500 for two charges
    // and 750 for three.
    super.Price = 250;
    data.SuperWeapons.Add("nuke", super);
}

// Fields are given in declaration order: name, minutes, seconds, hundredths.
ScoreRecord Score(const std::string& name, int32_t minutes, int32_t seconds, int32_t hundredths) {
    return {name, minutes, seconds, hundredths};
}

// Keeps table order, so a whole ranking can be checked with one vector comparison.
std::vector<std::string> Names(const std::vector<ScoreRecord>& records) {
    std::vector<std::string> names;
    for (const ScoreRecord& record : records) {
        names.push_back(record.Name);
    }
    return names;
}

}  // namespace

TEST(GameData, StartsWithANewLapStateAndNoSlot) {
    const CPGameData data;
    EXPECT_EQ(data.CurrentRound, 1);
    // A fresh state holds twenty zeroed lap times, not an empty list.
    EXPECT_EQ(data.LapTimes, std::vector<float>(20, 0.0f));
    EXPECT_EQ(data.PlayerProgress, -1);
    EXPECT_EQ(data.SaveSlot, -1);
    EXPECT_EQ(data.CurrentMission, 1);
    EXPECT_EQ(data.Money, 0.0f);
    EXPECT_TRUE(data.ScoreTables.empty());
    EXPECT_EQ(data.Records.size(), 10u);
}

TEST(GameData, CarPrices) {
    CPGameData data;
    FillShop(data);
    struct Case {
        const char* name;
        CarSettings car;
        double price;
    };
    CarSettings full;
    // A weapon named twice is charged twice, which is where the second 1 in the expected sum comes
    // from.
    full.Weapons = {"mg", "rocket", "mg"};
    full.Equipment = {"nitro", "radar"};
    full.Armor = "plate";
    full.Bumper = "ram";
    full.Engine = "v8";
    full.Mine = "spike";
    full.SuperWeapon = "nuke";
    full.SuperWeaponCharges = 2;
    CarSettings super;
    super.SuperWeapon = "nuke";
    super.SuperWeaponCharges = 3;
    CarSettings unknown;
    // Only the "mg" weapon is found (price 1). Unknown names, empty slots, an equipment slot
    // holding a weapon's name and the five charges of an unknown super weapon add 0, giving 1.0.
    unknown.Weapons = {"laser", "mg", ""};
    unknown.Equipment = {"mg", ""};  // a weapon's name is no equipment
    unknown.Engine = "warp";
    unknown.SuperWeapon = "bomb";
    unknown.SuperWeaponCharges = 5;
    const Case cases[] = {
        {"empty car", CarSettings(), 0.0},
        {"super weapon counts once per charge", super, 750.0},
        {"every slot", full, 1 + 2 + 1 + 4 + 8 + 16 + 32 + 64 + 128 + 500},
        {"unknown names add nothing", unknown, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(data.GetCarSettingsPrice(c.car), c.price) << c.name;
    }
    // An empty name is an empty slot even when a catalogue lists an item without a name.
    data.Weapons.Add("", Weapon(1000));
    // A default car has only empty names, so the nameless 1000 weapon is never looked up and the
    // price stays 0.
    EXPECT_EQ(data.GetCarSettingsPrice(CarSettings()), 0.0);
    // Lookups never insert: the catalogues hold what they held.
    EXPECT_EQ(data.Weapons.ByName.size(), 3u);
    EXPECT_EQ(data.Weapons.InOrder.size(), 3u);
    EXPECT_EQ(data.Equipment.ByName.size(), 2u);
    EXPECT_EQ(data.Engines.ByName.size(), 1u);
    EXPECT_EQ(data.SuperWeapons.ByName.size(), 1u);
}

TEST(GameData, CatalogueLookupsAndOrder) {
    Catalogue<PartInfo> armour;
    EXPECT_TRUE(armour.Add("light", PricedPart(10)));
    EXPECT_TRUE(armour.Add("heavy", PricedPart(30)));
    EXPECT_FALSE(armour.Add("light", PricedPart(99)));  // taken: nothing changes
    ASSERT_NE(armour.Find("heavy"), nullptr);
    EXPECT_EQ(armour.Find("heavy")->Price, 30);
    EXPECT_EQ(armour.Find("medium"), nullptr);
    // PriceOf returns 0 for both a missing name and an empty name, rather than failing.
    EXPECT_EQ(armour.PriceOf("light"), 10);
    EXPECT_EQ(armour.PriceOf("medium"), 0);
    EXPECT_EQ(armour.PriceOf(""), 0);
    EXPECT_FALSE(armour.Contains("medium"));
    ASSERT_EQ(armour.InOrder.size(), 2u);
    // InOrder keeps insertion order, while ByName is the index used for lookup.
    EXPECT_EQ(armour.InOrder[0].first, "light");
    EXPECT_EQ(armour.InOrder[0].second.Price, 10);
    EXPECT_EQ(armour.InOrder[1].first, "heavy");
    EXPECT_EQ(armour.ByName.size(), 2u);
}

TEST(GameData, ScoreTablesKeepArrivalOrderUntilFull) {
    CPGameData data;
    data.ScoreTables.resize(2);
    const int order[] = {5, 3, 6, 1, 4, 2, 7};
    for (int i : order) {
        // Table numbers start at 1, so table 2 is ScoreTables[1]. Up to seven records are appended
        // in arrival order without sorting.
        EXPECT_TRUE(data.AddRecord(2, Score("r" + std::to_string(i), 1, i, 0)));
    }
    EXPECT_EQ(Names(data.ScoreTables[1]), (std::vector<std::string>{"r5", "r3", "r6", "r1", "r4", "r2", "r7"}));
    EXPECT_TRUE(data.ScoreTables[0].empty());

    // The eighth sorts the table; a faster one enters before the first slower, the slowest falls out.
    EXPECT_TRUE(data.AddRecord(2, Score("new", 1, 3, 50)));
    EXPECT_EQ(Names(data.ScoreTables[1]), (std::vector<std::string>{"r1", "r2", "r3", "new", "r4", "r5", "r6"}));

    // A tie with the slowest does not enter, and the table stays sorted.
    EXPECT_FALSE(data.AddRecord(2, Score("tie", 1, 6, 0)));
    EXPECT_EQ(data.ScoreTables[1].size(), 7u);
    EXPECT_EQ(data.ScoreTables[1].back().Name, "r6");

    // A tie with a middle record goes behind it.
    EXPECT_TRUE(data.AddRecord(2, Score("same", 1, 2, 0)));
    EXPECT_EQ(Names(data.ScoreTables[1]), (std::vector<std::string>{"r1", "r2", "same", "r3", "new", "r4", "r5"}));
}

TEST(GameData, ScoreTablesFilledPastTheirSizeKeepTheSevenFastest) {
    CPGameData data;
    data.ScoreTables.resize(1);
    // Minutes first, then seconds, then hundredths.
    for (int i = 0; i < 40; ++i) {
        // The multipliers and moduli spread the times so that minutes, seconds and hundredths each
        // affect the order.
        data.AddRecord(1, Score(std::to_string(i), (i * 7) % 5, (i * 11) % 60, (i * 13) % 100));
    }
    std::vector<ScoreRecord> all;
    for (int i = 0; i < 40; ++i) {
        all.push_back(Score(std::to_string(i), (i * 7) % 5, (i * 11) % 60, (i * 13) % 100));
    }
    // stable_sort keeps arrival order among equal times, so the table must break any ties the same
    // way.
    std::stable_sort(all.begin(), all.end(), ScoreOrdersBefore);
    all.resize(7);
    EXPECT_EQ(data.ScoreTables[0], all);
}

TEST(GameData, RecordsForTablesThatDoNotExistChangeNothing) {
    CPGameData data;
    data.ScoreTables = {{Score("a", 1, 0, 0)}, {}};
    const auto before = data.ScoreTables;
    // Valid numbers run from 1 to the table count. Zero, negatives, one past the end and extremes
    // are all refused.
    for (int table : {0, -1, 3, 1000, INT32_MIN}) {
        EXPECT_FALSE(data.AddRecord(table, Score("x", 0, 0, 1))) << table;
    }
    EXPECT_EQ(data.ScoreTables, before);
    CPGameData none;
    // With no tables at all, even table 1 is refused and nothing is created.
    EXPECT_FALSE(none.AddRecord(1, Score("x", 0, 0, 1)));
    EXPECT_TRUE(none.ScoreTables.empty());
}

TEST(GameData, MoneyGoesToTheGameMenuWithTwoDecimals) {
    CPCommandDispatcher dispatcher;
    // UpdateMoney reaches the menu through this global dispatcher and the "gamemenu" name.
    CPCommandDispatcher::Instance = &dispatcher;
    CPScriptTask gamemenu;
    gamemenu.Start();
    dispatcher.RegisterName("gamemenu", &gamemenu);
    CPGameData data;
    data.UpdateMoney(1234.5f);
    // Two decimals turn -0.125 into "-0.12".
    data.UpdateMoney(-0.125f);
    data.UpdateMoney(7.0f);
    // Money keeps the last value passed in, not a running total.
    EXPECT_EQ(data.Money, 7.0f);
    std::vector<std::string> sent;
    // Drains the task's queue, checking that each update arrived as one change_money command with
    // a single parameter.
    while (gamemenu.NextCommand()) {
        ASSERT_EQ(gamemenu.Current->Name, "change_money");
        ASSERT_EQ(gamemenu.Current->Params.size(), 1u);
        sent.push_back(gamemenu.Current->Params[0]);
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"1234.50", "-0.12", "7.00"}));
    dispatcher.Unregister(&gamemenu);
    // Resets the global so it does not point at this test's locals after they are destroyed.
    CPCommandDispatcher::Instance = nullptr;
}

TEST(GameData, ClearStartsANewRaceAndKeepsTheCampaign) {
    CPGameData data;
    CPGameObject crate("crate");
    CPGameObject barrel("barrel");
    // The bonuses point at stack objects that Clear must drop.
    data.AddBonus(CPtr<CPGameObject>(&crate), 10);
    data.AddBonus(CPtr<CPGameObject>(&barrel), 20);
    data.CurrentRound = 4;
    data.LapTimes = {61.0f, 62.0f, 63.0f};
    data.PlayerProgress = 17;
    data.Rounds = 3;
    data.AiPositions["0"] = {1.0f, 2.0f};
    data.LapRecords["1"].Round = 3;
    data.Money = 500.0f;
    data.PlayerName = "jeep";
    data.Records[2].BestTime = 80.0f;
    data.EditedCarSettings.Engine = "v8";
    data.MissionSources.resize(2);

    data.Clear();
    EXPECT_EQ(data.CurrentRound, 1);
    EXPECT_EQ(data.LapTimes, std::vector<float>(20, 0.0f));
    EXPECT_EQ(data.PlayerProgress, -1);
    EXPECT_TRUE(data.AiPositions.empty());
    EXPECT_TRUE(data.LapRecords.empty());
    EXPECT_TRUE(data.Bonuses.empty());
    // Clear resets only per-race state. Round count, money, player name, records, edited car
    // settings and mission sources are kept.
    EXPECT_EQ(data.Rounds, 3);
    EXPECT_EQ(data.Money, 500.0f);
    EXPECT_EQ(data.PlayerName, "jeep");
    EXPECT_EQ(data.Records[2].BestTime, 80.0f);
    EXPECT_EQ(data.EditedCarSettings.Engine, "v8");
    EXPECT_EQ(data.MissionSources.size(), 2u);
}

TEST(GameData, BonusesEraseTheFirstEntryOfTheirObject) {
    CPGameData data;
    CPGameObject crate("crate");
    CPGameObject barrel("barrel");
    CPGameObject stray("stray");
    data.AddBonus(CPtr<CPGameObject>(&crate), 1);
    data.AddBonus(CPtr<CPGameObject>(&barrel), 2);
    data.AddBonus(CPtr<CPGameObject>(&crate), 3);
    // An object with no entry leaves the list unchanged.
    data.EraseBonus(CPtr<CPGameObject>(&stray));
    EXPECT_EQ(data.Bonuses.size(), 3u);
    // Only the crate's first entry (value 1) goes. Its later entry, value 3, stays at the back.
    data.EraseBonus(CPtr<CPGameObject>(&crate));
    std::vector<int32_t> values;
    for (const BonusEntry& entry : data.Bonuses) {
        values.push_back(entry.Value);
    }
    EXPECT_EQ(values, (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(data.Bonuses.back().Bonus.Get(), &crate);
    // Empties the list while the stack objects its entries point at still exist.
    data.Clear();
}

TEST(GameData, CarSettingsAreEditedThenCommitted) {
    CPGameData data;
    CarSettings car;
    car.Weapons[1] = "mg";
    car.SuperWeaponCharges = 2;
    // Setting changes only the edited copy, and the active settings stay default until the commit.
    data.SetCarSettings(car);
    EXPECT_EQ(data.EditedCarSettings, car);
    EXPECT_EQ(data.ActiveCarSettings, CarSettings());
    data.CommitCarSettings();
    EXPECT_EQ(data.ActiveCarSettings, car);
}
