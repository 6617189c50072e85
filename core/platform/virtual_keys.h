/*
 * Names the Windows virtual-key codes as typed constants in their own namespace, so code can spell
 * a key without including the Windows headers. The values are the system's fixed codes and must
 * not be renumbered. Where a run of keys is contiguous, only its two ends are named, and the keys
 * between are found by adding an offset; the digit, letter, numpad and function-key runs below
 * work this way.
 */
#pragma once

// Windows virtual-key codes that the hotkey back end and the platform
// implementations share. Named apart from <windows.h>'s VK_ macros.

#include <cstdint>

namespace Vk {

inline constexpr std::uint32_t Cancel = 0x03;
inline constexpr std::uint32_t Back = 0x08;
inline constexpr std::uint32_t Tab = 0x09;
inline constexpr std::uint32_t Clear = 0x0C;
inline constexpr std::uint32_t Return = 0x0D;
inline constexpr std::uint32_t Pause = 0x13;
inline constexpr std::uint32_t Capital = 0x14;
inline constexpr std::uint32_t Escape = 0x1B;
inline constexpr std::uint32_t ModeChange = 0x1F;
inline constexpr std::uint32_t Space = 0x20;
// Prior and Next are the system's names for the Page Up and Page Down keys.
inline constexpr std::uint32_t Prior = 0x21;
inline constexpr std::uint32_t Next = 0x22;
inline constexpr std::uint32_t End = 0x23;
inline constexpr std::uint32_t Home = 0x24;
inline constexpr std::uint32_t Left = 0x25;
inline constexpr std::uint32_t Up = 0x26;
inline constexpr std::uint32_t Right = 0x27;
inline constexpr std::uint32_t Down = 0x28;
inline constexpr std::uint32_t Select = 0x29;
// Print and Snapshot are separate codes: Snapshot is the Print Screen key.
inline constexpr std::uint32_t Print = 0x2A;
inline constexpr std::uint32_t Execute = 0x2B;
inline constexpr std::uint32_t Snapshot = 0x2C;
inline constexpr std::uint32_t Insert = 0x2D;
inline constexpr std::uint32_t Delete = 0x2E;
inline constexpr std::uint32_t Help = 0x2F;
// Digits and letters share their codes with the ASCII characters, so '7' is Key0 + 7 = 0x37 and
// 'C' is KeyA + 2 = 0x43; the codes 0x3A to 0x40 between the two runs name no key.
inline constexpr std::uint32_t Key0 = 0x30;
inline constexpr std::uint32_t Key9 = 0x39;
inline constexpr std::uint32_t KeyA = 0x41;
inline constexpr std::uint32_t KeyZ = 0x5A;
inline constexpr std::uint32_t LWin = 0x5B;
inline constexpr std::uint32_t RWin = 0x5C;
inline constexpr std::uint32_t Apps = 0x5D;
inline constexpr std::uint32_t Sleep = 0x5F;
// The numpad digits run on from here: Numpad7 is 0x60 + 7 = 0x67.
inline constexpr std::uint32_t Numpad0 = 0x60;
inline constexpr std::uint32_t Numpad9 = 0x69;
inline constexpr std::uint32_t Multiply = 0x6A;
inline constexpr std::uint32_t Add = 0x6B;
inline constexpr std::uint32_t Separator = 0x6C;
inline constexpr std::uint32_t Subtract = 0x6D;
inline constexpr std::uint32_t Decimal = 0x6E;
inline constexpr std::uint32_t Divide = 0x6F;
// F1 to F24 are contiguous: F24 - F1 = 0x17, which gives 24 keys, and F5 is 0x70 + 4 = 0x74.
inline constexpr std::uint32_t F1 = 0x70;
inline constexpr std::uint32_t F24 = 0x87;
inline constexpr std::uint32_t NumLock = 0x90;
inline constexpr std::uint32_t Scroll = 0x91;
inline constexpr std::uint32_t OemFjMasshou = 0x93;
inline constexpr std::uint32_t OemFjTouroku = 0x94;
inline constexpr std::uint32_t BrowserForward = 0xA7;
inline constexpr std::uint32_t BrowserRefresh = 0xA8;
inline constexpr std::uint32_t BrowserStop = 0xA9;
inline constexpr std::uint32_t BrowserSearch = 0xAA;
inline constexpr std::uint32_t BrowserFavorites = 0xAB;
inline constexpr std::uint32_t BrowserHome = 0xAC;
inline constexpr std::uint32_t VolumeMute = 0xAD;
inline constexpr std::uint32_t VolumeDown = 0xAE;
inline constexpr std::uint32_t VolumeUp = 0xAF;
inline constexpr std::uint32_t MediaNextTrack = 0xB0;
inline constexpr std::uint32_t MediaPrevTrack = 0xB1;
inline constexpr std::uint32_t MediaStop = 0xB2;
inline constexpr std::uint32_t MediaPlayPause = 0xB3;
inline constexpr std::uint32_t LaunchMail = 0xB4;
inline constexpr std::uint32_t LaunchMediaSelect = 0xB5;
inline constexpr std::uint32_t LaunchApp1 = 0xB6;
inline constexpr std::uint32_t LaunchApp2 = 0xB7;
// The characters noted for the Oem keys are those of a US layout; other layouts print other
// characters on the same codes.
inline constexpr std::uint32_t Oem1 = 0xBA;      // ;:
inline constexpr std::uint32_t OemPlus = 0xBB;   // =+
inline constexpr std::uint32_t OemComma = 0xBC;  // ,<
inline constexpr std::uint32_t OemMinus = 0xBD;  // -_
inline constexpr std::uint32_t OemPeriod = 0xBE; // .>
inline constexpr std::uint32_t Oem2 = 0xBF;      // /?
inline constexpr std::uint32_t Oem3 = 0xC0;      // `~
inline constexpr std::uint32_t Oem4 = 0xDB;      // [{
inline constexpr std::uint32_t Oem5 = 0xDC;      // backslash |
inline constexpr std::uint32_t Oem6 = 0xDD;      // ]}
inline constexpr std::uint32_t Oem7 = 0xDE;      // '"
inline constexpr std::uint32_t Oem102 = 0xE2;    // <> of the ISO key
inline constexpr std::uint32_t Play = 0xFA;

} // namespace Vk
