#pragma once

// The main window's sections, in sidebar order.
enum class MainWindowSection { home, vocabulary, shortcuts, general, sound, models, history };
