-- The game's main script: the game ends when it returns. The program says first how it was
-- started: "start" with the level to race and its laps, or nothing for the menus. The race is
-- started as the menu's race start does it and ends on "race_over" from the car script, with
-- the level stopped and deleted; "quit" ends the game at any time.
local task = ...
-- What runs every frame is reached through locals: a global is a table lookup at every call.
local SetNextCommand, GetCurrentCommand, GetCurrentParams = SetNextCommand, GetCurrentCommand, GetCurrentParams
local GetBonusList, DrawDynamicObject = GetBonusList, DrawDynamicObject
local yield = coroutine.yield

-- The car raced when the campaign names none, and the Solmar side (SetPlayerType(false)).
local raceCar = "hauler_"

-- The bonuses laid on the track at the start: a repair and a stop bonus on the racing line.
-- The level owns what is loaded while it runs and deletes it with itself.
local bonuses = {
    {"bonus_remont.rdf", 60, -2.5},
    {"bonus_fast.rdf", 202.5, 80},
}
local racing = false

local function layBonuses()
    for _, bonus in ipairs(bonuses) do
        local object = LoadRenderObject(bonus[1], 20)
        if object ~= nil and PointerToString(object) ~= "0" then
            SetPosition(object, bonus[2], bonus[3], 0.5)
            AddBonus(object, 0)
        end
    end
end

local function startRace(level, laps)
    SetNumRounds(laps)
    if GetPlayerName() == "" then
        SetPlayerName(raceCar)
    end
    SetPlayerType(false)
    InitLevel(level, false, false)
    StartLevel()
    SetPlaceToFinish(2)  -- any place on the podium finishes the race
    SetUpdateTime(true)
    SetLevelStarted(true)
    layBonuses()
    racing = true
end

local function endRace()
    racing = false
    SetLevelStarted(false)
    StopLevel()
    DeleteLevel()
end

while true do
    while SetNextCommand(task) do
        local command = GetCurrentCommand(task)
        if command == "start" then
            local level, laps = GetCurrentParams(task)
            if level == nil then
                print("The menus need a window and input, which this build has not: race the sample track with"
                      .. " \"./_Tarnwick.exe --race level1\".")
                return
            end
            startRace(level, tonumber(laps) or 3)
        elseif command == "race_over" then
            endRace()
            return
        elseif command == "quit" then
            return
        elseif command == "level_failed" then
            SendCommandByName("game_interface", "show_result", "failed")
        end
    end
    if racing then
        -- The list is a sequence of rows {bonus, value}: a counted loop visits what ipairs would.
        local list = GetBonusList()
        for i = 1, #list do
            DrawDynamicObject(list[i][1])
        end
    end
    yield()
end
