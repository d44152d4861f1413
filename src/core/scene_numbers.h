// The scene numbers (build indices) that the game's components name. Every other number
// reaches the components as a button argument or as the stored "Map".
#pragma once

namespace scenes {
inline constexpr int MainScreen = 0;      // the start scene; every back button leads here
inline constexpr int OnlineMenu = 1;      // opened by the online tank chooser's play button
inline constexpr int DefaultMap = 3;      // the battle map when no map was ever chosen
inline constexpr int MainScreenPlay = 7;  // opened by the main screen's play button
}  // namespace scenes
