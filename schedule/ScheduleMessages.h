#pragma once

// Notifications that the scheduling posts to the main window.
constexpr unsigned WMU_EVENT_TICK = 1027;    // engine, after each poll of a started event; 0, 0
constexpr unsigned WMU_GENERATE_DAY = 1028;  // engine, once suspended; wParam GenerationMode
constexpr unsigned WMU_DAY_GENERATED = 1029; // generation thread, when done; 0, 0

// wParam of WMU_GENERATE_DAY and the mode of a generation.
enum GenerationMode : unsigned
{
    GenNewDay = 0,          // change of date: unplayed events of the day that ended play first at 00:00
    GenRegenerateToday = 1, // rebuild today: past events are marked done
};
