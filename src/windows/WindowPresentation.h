#pragma once

class QWidget;

namespace platform {
class WindowSystem;
}

// Centres a top-level window on the screen it will show on (the primary one).
void centreWindow(QWidget& window);
// Shows a top-level window in front, with the keyboard, on the virtual desktop the user is on.
void bringWindowToFront(QWidget& window, platform::WindowSystem* windowSystem);
