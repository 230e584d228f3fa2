#include "input/HotkeyKeysyms.h"

#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// Key code and key symbol; the first row of a key code is its symbol, further rows of the same
// code are symbols that map back only.
const std::vector<std::pair<quint32, quint32>>& rows()
{
    static const std::vector<std::pair<quint32, quint32>> table = {
        // Letters (lower case first, upper case maps back).
        {0, 0x61}, {1, 0x73}, {2, 0x64}, {3, 0x66}, {4, 0x68}, {5, 0x67}, {6, 0x7a}, {7, 0x78},
        {8, 0x63}, {9, 0x76}, {11, 0x62}, {12, 0x71}, {13, 0x77}, {14, 0x65}, {15, 0x72}, {16, 0x79},
        {17, 0x74}, {31, 0x6f}, {32, 0x75}, {34, 0x69}, {35, 0x70}, {37, 0x6c}, {38, 0x6a}, {40, 0x6b},
        {45, 0x6e}, {46, 0x6d},
        {0, 0x41}, {1, 0x53}, {2, 0x44}, {3, 0x46}, {4, 0x48}, {5, 0x47}, {6, 0x5a}, {7, 0x58},
        {8, 0x43}, {9, 0x56}, {11, 0x42}, {12, 0x51}, {13, 0x57}, {14, 0x45}, {15, 0x52}, {16, 0x59},
        {17, 0x54}, {31, 0x4f}, {32, 0x55}, {34, 0x49}, {35, 0x50}, {37, 0x4c}, {38, 0x4a}, {40, 0x4b},
        {45, 0x4e}, {46, 0x4d},
        // Digits and their shifted symbols.
        {18, 0x31}, {19, 0x32}, {20, 0x33}, {21, 0x34}, {23, 0x35}, {22, 0x36}, {26, 0x37}, {28, 0x38},
        {25, 0x39}, {29, 0x30},
        {18, 0x21}, {19, 0x40}, {20, 0x23}, {21, 0x24}, {23, 0x25}, {22, 0x5e}, {26, 0x26}, {28, 0x2a},
        {25, 0x28}, {29, 0x29},
        // Punctuation and its shifted symbols.
        {24, 0x3d}, {27, 0x2d}, {30, 0x5d}, {33, 0x5b}, {39, 0x27}, {41, 0x3b}, {42, 0x5c}, {43, 0x2c},
        {44, 0x2f}, {47, 0x2e}, {50, 0x60},
        {24, 0x2b}, {27, 0x5f}, {30, 0x7d}, {33, 0x7b}, {39, 0x22}, {41, 0x3a}, {42, 0x7c}, {43, 0x3c},
        {44, 0x3f}, {47, 0x3e}, {50, 0x7e},
        // Editing and navigation.
        {36, 0xff0d},  // Return
        {48, 0xff09},  // Tab
        {48, 0xfe20},  // ISO_Left_Tab (Shift-Tab)
        {49, 0x20},    // space
        {51, 0xff08},  // BackSpace
        {53, 0xff1b},  // Escape
        {114, 0xff63}, // Insert sits where the Help key was
        {115, 0xff50}, // Home
        {116, 0xff55}, // Prior
        {117, 0xffff}, // Delete
        {119, 0xff57}, // End
        {121, 0xff56}, // Next
        {123, 0xff51}, // Left
        {124, 0xff53}, // Right
        {125, 0xff54}, // Down
        {126, 0xff52}, // Up
        {110, 0xff67}, // Menu
        // Function keys F1 to F20.
        {122, 0xffbe}, {120, 0xffbf}, {99, 0xffc0}, {118, 0xffc1}, {96, 0xffc2}, {97, 0xffc3},
        {98, 0xffc4}, {100, 0xffc5}, {101, 0xffc6}, {109, 0xffc7}, {103, 0xffc8}, {111, 0xffc9},
        {105, 0xffca}, {107, 0xffcb}, {113, 0xffcc}, {106, 0xffcd}, {64, 0xffce}, {79, 0xffcf},
        {80, 0xffd0}, {90, 0xffd1},
        // Keypad.
        {82, 0xffb0}, {83, 0xffb1}, {84, 0xffb2}, {85, 0xffb3}, {86, 0xffb4}, {87, 0xffb5},
        {88, 0xffb6}, {89, 0xffb7}, {91, 0xffb8}, {92, 0xffb9},
        {65, 0xffae},  // KP_Decimal
        {67, 0xffaa},  // KP_Multiply
        {69, 0xffab},  // KP_Add
        {71, 0xff0b},  // Clear
        {75, 0xffaf},  // KP_Divide
        {76, 0xff8d},  // KP_Enter
        {78, 0xffad},  // KP_Subtract
        {81, 0xffbd},  // KP_Equal
        // Volume keys.
        {72, 0x1008ff13}, {73, 0x1008ff11}, {74, 0x1008ff12},
    };
    return table;
}

struct Maps {
    std::unordered_map<quint32, quint32> keysymOfCode;
    std::unordered_map<quint32, quint32> codeOfKeysym;
};

const Maps& maps()
{
    static const Maps built = [] {
        Maps m;
        for (const auto& [code, keysym] : rows()) {
            m.keysymOfCode.emplace(code, keysym);  // keeps the first row of a code
            m.codeOfKeysym.emplace(keysym, code);
        }
        return m;
    }();
    return built;
}

}  // namespace

std::optional<quint32> x11KeysymForKeyCode(quint32 keyCode)
{
    const auto& m = maps().keysymOfCode;
    const auto found = m.find(keyCode);
    if (found == m.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<quint32> keyCodeForX11Keysym(quint32 keysym)
{
    const auto& m = maps().codeOfKeysym;
    const auto found = m.find(keysym);
    if (found == m.end()) {
        return std::nullopt;
    }
    return found->second;
}
