#include "app/main_window.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <algorithm>
#include <string>
#include <type_traits>

#include "host/win32/platform_win.h"
#include "host/win32/wide_win.h"
#include "install/install.h"
#include "maintenance/maintenance.h"
#include "product/identity.h"
#include "product/layouts.h"
#include "product/site.h"
#include "product/window_texts.h"
#include "startup/startup.h"

namespace qv {
namespace {

enum class Font { kGui, kCustomSource, kVoiceServer, kHint, kCredit };

struct FontDescription {
    const wchar_t* face;  // L"": the system's default face for the character set
    int height;           // character height, pixels at 96 DPI
    int weight;
    bool underlined;
};

constexpr FontDescription kCustomSourceFont{L"微软雅黑 Light", 14, 290, true};
constexpr FontDescription kVoiceServerFont{L"华文新魏", 12, FW_BOLD, true};
constexpr FontDescription kHintFont{L"", 14, FW_NORMAL, false};
constexpr FontDescription kCreditFont{L"", 12, FW_NORMAL, false};

// Where and how a control stands; what it shows at first is the product's
// (kControlsAtStart).
struct ControlRow {
    ControlId number;
    ControlId parent;  // kMainWindow or a group box
    std::wstring_view class_name;
    DWORD style;  // beyond WS_CHILD and WS_VISIBLE
    DWORD ex_style;
    int left, top, width, height;
    Font font;
    // Wine's themed (comctl32 6) button does not break a BS_MULTILINE caption
    // between Chinese characters when its text area is narrower than one, as
    // Windows and Wine's plain button do: a button only 16 pixels wide would
    // show one clipped line instead of a column.
    bool unthemed_on_wine = false;
};

constexpr DWORD kPushButton = BS_PUSHBUTTON | BS_MULTILINE | BS_CENTER | BS_VCENTER | WS_TABSTOP;
constexpr DWORD kEditBox = ES_CENTER | WS_TABSTOP;
constexpr DWORD kLabel = SS_OWNERDRAW;
// A group box is a real parent here; it paints its own interior (see
// forward_to_main) and never over its children.
constexpr DWORD kGroupBox = BS_GROUPBOX | WS_CLIPCHILDREN;

// Siblings stack in creation order (a new child goes to the bottom), so this
// order is the stacking order from the top: the window's own children first,
// then the children of each group box, which must exist before them.
constexpr ControlRow kControls[] = {
    {control::kRollBackButton, kMainWindow, L"BUTTON", kPushButton, 0, 352, 72, 16, 56, Font::kGui, true},
    {control::kForceCloseButton, kMainWindow, L"BUTTON", kPushButton, 0, 352, 16, 16, 56, Font::kGui, true},
    {control::kVoiceChatCheckBox, kMainWindow, L"BUTTON", BS_AUTOCHECKBOX | BS_LEFT | BS_VCENTER | WS_TABSTOP, 0, 96,
     80, 192, 16, Font::kGui},
    // SS_NOTIFY makes the label hit-testable, so it gets the press and the cursor.
    {control::kCreditLabel, kMainWindow, L"STATIC", kLabel | SS_NOTIFY, 0, 297, 3, 71, 16, Font::kCredit},
    {control::kUninstallButton, kMainWindow, L"BUTTON", kPushButton, 0, 200, kCollapsedLayout.buttons_top, 112, 32,
     Font::kGui},
    {control::kInstallButton, kMainWindow, L"BUTTON", kPushButton, 0, 40, kCollapsedLayout.buttons_top, 112, 32,
     Font::kGui},
    {control::kSourceGroupBox, kMainWindow, L"BUTTON", kGroupBox, WS_EX_CONTROLPARENT, 8, 8, 344, 72, Font::kGui},
    {control::kVoiceServerGroupBox, kMainWindow, L"BUTTON", kGroupBox, WS_EX_CONTROLPARENT, 8, 96, 344, 72,
     Font::kGui},
    {control::kCustomSourceBox, control::kSourceGroupBox, L"EDIT",
     kEditBox | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN, WS_EX_CLIENTEDGE, 16, 40, 312, 24,
     Font::kCustomSource},
    {control::kSourceHintLabel, control::kSourceGroupBox, L"STATIC", kLabel, 0, 16, 40, 312, 24, Font::kHint},
    {control::kSourceSelector, control::kSourceGroupBox, L"COMBOBOX", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0,
     16, 16, 312, 20, Font::kGui},
    {control::kVoiceServerBox, control::kVoiceServerGroupBox, L"EDIT", kEditBox | ES_AUTOHSCROLL, WS_EX_CLIENTEDGE,
     16, 24, 312, 32, Font::kVoiceServer},
};

// The dropped list needs room; the closed box keeps the system's height.
constexpr int kComboCreatedHeight = 160;

const ControlRow* find_row(ControlId number) {
    for (const ControlRow& row : kControls)
        if (row.number == number) return &row;
    return nullptr;
}

constexpr const ControlAtStart* at_start(ControlId number) {
    for (const ControlAtStart& control : kControlsAtStart)
        if (control.control == number) return &control;
    return nullptr;
}

constexpr bool every_control_has_a_start() {
    for (const ControlRow& row : kControls)
        if (!at_start(row.number)) return false;
    return std::size(kControls) == std::size(kControlsAtStart);
}
static_assert(every_control_has_a_start(), "each control's first text and visibility come from kControlsAtStart");

bool is_group_box(const ControlRow& row) {
    return row.class_name == L"BUTTON" && (row.style & BS_TYPEMASK) == BS_GROUPBOX;
}

bool moves_with_layout(ControlId number) {
    return std::find(std::begin(kLayoutButtons), std::end(kLayoutButtons), number) != std::end(kLayoutButtons);
}

struct FontDeleter {
    void operator()(HFONT font) const { DeleteObject(font); }
};
using OwnedFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

OwnedFont make_font(const FontDescription& font, int dpi) {
    return OwnedFont(CreateFontW(-dpi::to_display(font.height, dpi), 0, 0, 0, font.weight, FALSE,
                                 font.underlined ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                                 CLIP_DEFAULT_PRECIS, PROOF_QUALITY, DEFAULT_PITCH, font.face));
}

int text_height(HWND window, HFONT font) {
    HDC dc = GetDC(window);
    HGDIOBJ previous = SelectObject(dc, font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, previous);
    ReleaseDC(window, dc);
    return static_cast<int>(metrics.tmHeight);
}

// One value per (control, notification) pair, so that the dispatch is one switch.
constexpr DWORD command_key(ControlId number, int notification) {
    return static_cast<DWORD>(MAKELONG(number, notification));
}

// The credit label's press: the label reports only its release (STN_CLICKED,
// which the window leaves alone), and the site opens on the press.
constexpr DWORD kCreditPressed = command_key(control::kCreditLabel, STN_CLICKED);

// One pixel (at 96 DPI) above the height the box's font gives its items.
void raise_item_height(HWND combo, int dpi) {
    const LRESULT item_height = SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0);
    if (item_height <= 0) return;
    const LRESULT raised = item_height + dpi::to_display(1, dpi);
    SendMessageW(combo, CB_SETITEMHEIGHT, 0, raised);
    // Wine sets list items' height only for owner-drawn boxes; its list box
    // takes the height directly.
    COMBOBOXINFO parts{};
    parts.cbSize = sizeof parts;
    if (SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0) != raised && GetComboBoxInfo(combo, &parts))
        SendMessageW(parts.hwndList, LB_SETITEMHEIGHT, 0, raised);
}

// The control's rectangle in its parent on a display of `dpi`, with the
// layout's button top and the font it shows.
RECT place_at(const ControlRow& row, int dpi, const Layout& layout, HWND window, HFONT font) {
    const int top = moves_with_layout(row.number) ? layout.buttons_top : row.top;
    int height = dpi::to_display(row.height, dpi);
    if (row.class_name == L"COMBOBOX")
        height = std::max(height, dpi::to_display(kComboCreatedHeight, dpi));
    if (row.class_name == L"EDIT" && !(row.style & ES_MULTILINE))
        height = std::max(height, text_height(window, font) + 2 * win32::system_metric(SM_CYEDGE, dpi));
    const int left = dpi::to_display(row.left, dpi);
    const int scaled_top = dpi::to_display(top, dpi);
    return RECT{left, scaled_top, left + dpi::to_display(row.width, dpi), scaled_top + height};
}

// The window's outer rectangle at creation, centred on the screen.
RECT centred_window(int dpi) {
    const int width = dpi::to_display(kWindowWidth, dpi);
    const int height = dpi::to_display(kCollapsedLayout.window_height, dpi);
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    return RECT{left, top, left + width, top + height};
}

}  // namespace

// The window's fonts, made for one DPI.
struct WindowFonts {
    explicit WindowFonts(int dpi)
        : custom_source(make_font(kCustomSourceFont, dpi)),
          voice_server(make_font(kVoiceServerFont, dpi)),
          hint(make_font(kHintFont, dpi)),
          credit(make_font(kCreditFont, dpi)) {
        // The stock font is made for the system DPI; a window on a display of
        // another one gets its description scaled.
        gui = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
        const int stock_dpi = win32::system_dpi();
        LOGFONTW description{};
        if (dpi == stock_dpi || !GetObjectW(gui, sizeof description, &description)) return;
        description.lfHeight = dpi::mul_div(description.lfHeight, dpi, stock_dpi);
        scaled_gui.reset(CreateFontIndirectW(&description));
        if (scaled_gui) gui = scaled_gui.get();
    }

    HFONT of(Font role) const {
        HFONT font = nullptr;
        switch (role) {
        case Font::kGui: break;
        case Font::kCustomSource: font = custom_source.get(); break;
        case Font::kVoiceServer: font = voice_server.get(); break;
        case Font::kHint: font = hint.get(); break;
        case Font::kCredit: font = credit.get(); break;
        }
        return font ? font : gui;  // a font the system refused
    }

    HFONT gui = nullptr;
    OwnedFont scaled_gui;
    OwnedFont custom_source, voice_server, hint, credit;
};

void paint_label(HDC dc, const RECT& rect, std::wstring_view text, HFONT font, COLORREF colour, bool centred) {
    FillRect(dc, &rect, GetSysColorBrush(COLOR_BTNFACE));
    const int previous_mode = SetBkMode(dc, TRANSPARENT);
    const COLORREF previous_colour = SetTextColor(dc, colour);
    HGDIOBJ previous_font = SelectObject(dc, font ? font : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
    RECT area = rect;
    std::wstring shown(text);  // DrawTextW may write to it
    DrawTextW(dc, shown.data(), static_cast<int>(shown.size()), &area,
              DT_SINGLELINE | DT_VCENTER | DT_NOCLIP | DT_NOPREFIX | (centred ? DT_CENTER : DT_LEFT));
    SelectObject(dc, previous_font);
    SetTextColor(dc, previous_colour);
    SetBkMode(dc, previous_mode);
}

MainWindow::MainWindow() : host_(program_identity()) {}

MainWindow::~MainWindow() {
    if (window_) DestroyWindow(window_);
}

bool MainWindow::create(HINSTANCE instance) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, L"DEFAULT_ICON");
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, L"DEFAULT_ICON", IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON),
                                                         GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
    window_class.lpszClassName = kWindowClassName;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;

    // The window's own DPI is known once it exists (on_create); the system's
    // is the likely one.
    const RECT place = centred_window(win32::system_dpi());
    // Clipping the children keeps the window's own erasing (after it grows)
    // off the buttons that have just moved into the new area.
    CreateWindowExW(0, kWindowClassName, window_text::kTitle.wide, WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN,
                    place.left, place.top, place.right - place.left, place.bottom - place.top, nullptr, nullptr,
                    instance, this);
    return window_ != nullptr;
}

void MainWindow::run_created_event() {
    run_then_what_waited([this] { run_startup_services(host_); });
}

void MainWindow::show() {
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
}

LRESULT CALLBACK MainWindow::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->window_ = window;
        self->host_.set_main_window(window);
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle_message(message, wparam, lparam);
}

// A control inside a group box reports to the group box; the main window
// is where these messages are answered. The window clips its children, so
// nothing else fills a group box's interior.
LRESULT CALLBACK MainWindow::forward_to_main(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR id,
                                             DWORD_PTR main_window) {
    switch (message) {
    case WM_COMMAND:
    case WM_DRAWITEM:
    case WM_CTLCOLOREDIT:
        return reinterpret_cast<MainWindow*>(main_window)->handle_message(message, wparam, lparam);
    case WM_ERASEBKGND: {
        RECT client;
        GetClientRect(window, &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, GetSysColorBrush(COLOR_BTNFACE));
        return TRUE;
    }
    case WM_NCDESTROY:
        RemoveWindowSubclass(window, forward_to_main, id);
        break;
    }
    return DefSubclassProc(window, message, wparam, lparam);
}

// The credit label acts on the press; SS_NOTIFY alone reports the release.
LRESULT CALLBACK MainWindow::credit_label_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                                    UINT_PTR id, DWORD_PTR main_window) {
    // Through the handlers' way, like a click on a button: a press made while
    // a handler waits opens the page once that handler has ended.
    if (message == WM_LBUTTONDOWN) reinterpret_cast<MainWindow*>(main_window)->run_handler(kCreditPressed);
    if (message == WM_NCDESTROY) RemoveWindowSubclass(window, credit_label_procedure, id);
    return DefSubclassProc(window, message, wparam, lparam);
}

LRESULT MainWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_CREATE:
        on_create();
        return 0;
    case WM_DPICHANGED:
        on_dpi_changed(HIWORD(wparam), *reinterpret_cast<const RECT*>(lparam));
        return 0;
    case WM_GETFONT:
        return reinterpret_cast<LRESULT>(fonts_ ? fonts_->gui : nullptr);
    case WM_COMMAND:
        on_command(LOWORD(wparam), HIWORD(wparam));
        return 0;
    case WM_SETCURSOR:
        if (on_set_cursor(reinterpret_cast<HWND>(wparam), LOWORD(lparam))) return TRUE;
        break;
    case WM_CTLCOLOREDIT:
        return on_edit_colour(reinterpret_cast<HDC>(wparam), reinterpret_cast<HWND>(lparam));
    case WM_DRAWITEM:
        on_draw_item(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    case WM_CLOSE:
        on_close();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    case WM_NCDESTROY:
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        host_.set_main_window(nullptr);
        window_ = nullptr;
        return 0;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

void MainWindow::on_create() {
    dpi_ = win32::window_dpi(window_);
    fonts_ = std::make_unique<WindowFonts>(dpi_);
    const RECT place = centred_window(dpi_);
    SetWindowPos(window_, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    create_controls();
}

void MainWindow::create_controls() {
    HINSTANCE instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(window_, GWLP_HINSTANCE));
    // Composed at run time from the site's root, the one text the window
    // takes from the program's GB18030.
    const std::wstring custom_source = win32::wide(default_custom_source());
    for (const ControlRow& row : kControls) {
        const ControlAtStart& first = *at_start(row.number);
        const HFONT font = fonts_->of(row.font);
        const RECT place = place_at(row, dpi_, kCollapsedLayout, window_, font);
        // Siblings overlap (the credit label lies on the source group box): each
        // paints only where no sibling above it stands.
        const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | row.style | (first.shown ? WS_VISIBLE : 0);
        const wchar_t* text = row.number == control::kCustomSourceBox ? custom_source.c_str()
                              : first.text.wide                       ? first.text.wide
                                                                      : L"";
        HWND created = CreateWindowExW(row.ex_style, row.class_name.data(), text, style, place.left, place.top,
                                       place.right - place.left, place.bottom - place.top, parent_of(row.number),
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(row.number)), instance, nullptr);
        if (!created) continue;
        SendMessageW(created, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (row.class_name == L"COMBOBOX") raise_item_height(created, dpi_);
        // Wine takes empty theme names for its default theme, not for none as
        // Windows does; a name that no theme has leaves the button plain.
        if (row.unthemed_on_wine && win32::running_on_wine()) SetWindowTheme(created, L" ", L" ");
        if (row.class_name == L"EDIT") {
            SendMessageW(created, EM_SETLIMITTEXT, 0, 0);
            SendMessageW(created, EM_SETSEL, 0, 0);
        }
        if (is_group_box(row)) SetWindowSubclass(created, forward_to_main, 1, reinterpret_cast<DWORD_PTR>(this));
        if (row.number == control::kCreditLabel)
            SetWindowSubclass(created, credit_label_procedure, 1, reinterpret_cast<DWORD_PTR>(this));
    }
}

// The system moves the window to a display of another DPI: everything is
// made again for that DPI, in the layout the check box has chosen, and the
// window takes the rectangle the system suggests.
void MainWindow::on_dpi_changed(int dpi, const RECT& suggested) {
    dpi_ = dpi;
    auto fonts = std::make_unique<WindowFonts>(dpi);
    SetWindowPos(window_, nullptr, suggested.left, suggested.top, suggested.right - suggested.left,
                 suggested.bottom - suggested.top, SWP_NOZORDER | SWP_NOACTIVATE);
    const bool expanded = SendMessageW(control(control::kVoiceChatCheckBox), BM_GETCHECK, 0, 0) == BST_CHECKED;
    const Layout& layout = expanded ? kExpandedLayout : kCollapsedLayout;
    for (const ControlRow& row : kControls) {
        HWND shown = control(row.number);
        if (!shown) continue;
        const HFONT font = fonts->of(row.font);
        const bool combo = row.class_name == L"COMBOBOX";
        // A combo box takes its dropped list's length from its closed height
        // at the moment it is sized; sized without a font of its own, as when
        // it was created, its list drops as far as it did then.
        if (combo) SendMessageW(shown, WM_SETFONT, 0, FALSE);
        const RECT place = place_at(row, dpi, layout, window_, font);
        SetWindowPos(shown, nullptr, place.left, place.top, place.right - place.left, place.bottom - place.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        SendMessageW(shown, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (combo) raise_item_height(shown, dpi);
    }
    // The old fonts go only now that no control shows them.
    fonts_ = std::move(fonts);
    RedrawWindow(window_, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_ALLCHILDREN);
}

HWND MainWindow::parent_of(ControlId number) const {
    const ControlRow* row = find_row(number);
    if (!row || row->parent == kMainWindow) return window_;
    return GetDlgItem(window_, row->parent);
}

void MainWindow::on_command(int id, int notification) {
    const DWORD command = MAKELONG(id, notification);
    switch (command) {
    case command_key(control::kInstallButton, BN_CLICKED):
    case command_key(control::kUninstallButton, BN_CLICKED):
    case command_key(control::kForceCloseButton, BN_CLICKED):
    case command_key(control::kRollBackButton, BN_CLICKED):
    case command_key(control::kVoiceChatCheckBox, BN_CLICKED):
    case command_key(control::kSourceSelector, CBN_SELCHANGE):
        run_handler(command);
        break;
    }
}

void MainWindow::run_handler(DWORD command) {
    // A click can reach the window while a handler runs: a message box's
    // own loop hands on whatever was posted meanwhile, and a handler's waits
    // take clicks as the main loop does. It runs afterwards, so that the
    // clicks take effect one at a time, in the order they were made.
    if (handler_running_) {
        deferred_commands_.push_back(command);
        return;
    }
    run_then_what_waited([this, command] { run_handler_now(command); });
}

void MainWindow::run_then_what_waited(const std::function<void()>& handler) {
    handler_running_ = true;
    handler();
    while (!deferred_commands_.empty() && !host_.close_requested()) {
        const DWORD next = deferred_commands_.front();
        deferred_commands_.pop_front();
        run_handler_now(next);
    }
    deferred_commands_.clear();
    handler_running_ = false;
    if (host_.close_requested()) DestroyWindow(window_);
}

void MainWindow::run_handler_now(DWORD command) {
    switch (command) {
    case command_key(control::kInstallButton, BN_CLICKED): install_click(host_); break;
    case command_key(control::kUninstallButton, BN_CLICKED): uninstall_click(host_); break;
    case command_key(control::kForceCloseButton, BN_CLICKED): force_close_click(host_); break;
    case command_key(control::kRollBackButton, BN_CLICKED): roll_back_click(host_); break;
    case command_key(control::kVoiceChatCheckBox, BN_CLICKED): layout_toggle(host_); break;
    case command_key(control::kSourceSelector, CBN_SELCHANGE): source_box_swap(host_); break;
    case kCreditPressed: open_home_page(); break;
    }
}

// Closing is never refused. While a handler runs, the window closes where
// the handler waits next (the host ends the program there) or as soon as it
// has ended, never under it.
void MainWindow::on_close() {
    if (handler_running_) {
        host_.request_close();
        return;
    }
    DestroyWindow(window_);
}

bool MainWindow::on_set_cursor(HWND over, int hit_test) {
    if (hit_test != HTCLIENT) return false;
    LPCSTR cursor = IDC_ARROW;
    if (over == control(control::kInstallButton)) cursor = IDC_SIZENWSE;
    else if (over == control(control::kUninstallButton)) cursor = IDC_SIZENESW;
    else if (over == control(control::kCreditLabel)) cursor = IDC_HAND;
    SetCursor(LoadCursorA(nullptr, cursor));
    return true;
}

LRESULT MainWindow::on_edit_colour(HDC dc, HWND edit) {
    if (edit != control(control::kCustomSourceBox) && edit != control(control::kVoiceServerBox))
        return DefWindowProcW(window_, WM_CTLCOLOREDIT, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(edit));
    SetTextColor(dc, kEditTextColour);
    SetBkColor(dc, RGB(255, 255, 255));
    return reinterpret_cast<LRESULT>(GetStockObject(WHITE_BRUSH));
}

void MainWindow::on_draw_item(const DRAWITEMSTRUCT& item) {
    if (item.CtlType != ODT_STATIC) return;
    const bool hint = item.hwndItem == control(control::kSourceHintLabel);
    const HFONT font = reinterpret_cast<HFONT>(SendMessageW(item.hwndItem, WM_GETFONT, 0, 0));
    paint_label(item.hDC, item.rcItem, win32::window_text(item.hwndItem), font, hint ? kHintColour : kCreditColour,
                hint);
}

void MainWindow::open_home_page() { host_.open_url(kSiteRoot); }

}  // namespace qv
