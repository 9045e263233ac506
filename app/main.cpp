#include <windows.h>
#include <commctrl.h>

#include "app/main_window.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    INITCOMMONCONTROLSEX common_controls{sizeof common_controls, ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&common_controls);

    qv::MainWindow window;
    if (!window.create(instance)) return 1;
    window.run_created_event();
    // A close asked for during the start-up has closed the window already.
    if (window.handle()) window.show();

    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Gives the Tab key its way through the Tab stops.
        if (window.handle() && IsDialogMessageW(window.handle(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
