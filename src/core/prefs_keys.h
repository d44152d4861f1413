// Every key of the saved progress, with its exact text. Keys are case-sensitive:
// "UserName" (the main screen's name) and "Username" (the online name) are two keys.
#pragma once

namespace keys {
// integers
inline constexpr const char* TotalGold = "TotalGold";
inline constexpr const char* TotalEXP = "TotalEXP";
inline constexpr const char* HighScore = "HighScore";
inline constexpr const char* ProTokens = "ProTokens";
inline constexpr const char* Map = "Map";
inline constexpr const char* Tank = "Tank";
// An offline battle the program was sent away from: its counters as they stood then, and 1
// under LeftBattle until the battle is settled (at its end, or as given up on the next start).
inline constexpr const char* LeftBattle = "LeftBattle";
inline constexpr const char* LeftBattleScore = "LeftBattleScore";
inline constexpr const char* LeftBattleEXP = "LeftBattleEXP";
inline constexpr const char* LeftBattleGold = "LeftBattleGold";
// texts
inline constexpr const char* TankName = "TankName";
inline constexpr const char* UserName = "UserName";
inline constexpr const char* Username = "Username";
inline constexpr const char* RFTUnlock = "RFTUnlock";
inline constexpr const char* OSOKTUnlock = "OSOKTUnlock";
inline constexpr const char* MLTUnlock = "MLTUnlock";
inline constexpr const char* PlayerName = "PlayerName";
inline constexpr const char* AdListener = "AdListener";
}  // namespace keys

// Values stored under the unlock keys. "Locked" is never written: it is only a read default.
inline constexpr const char* kUnlocked = "Unlocked";
inline constexpr const char* kLocked = "Locked";
// The name of a player who never saved one (both name keys).
inline constexpr const char* kDefaultPlayerName = "New Player";
