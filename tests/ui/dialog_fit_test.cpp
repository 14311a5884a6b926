// SPDX-License-Identifier: GPL-2.0-or-later
// The dialog at home on the user's screen and in OBS: it fits its monitor's work area, no text is
// clipped in either language, Common Controls 6 draws it and its message boxes, it follows OBS's
// theme (also when that changes while it is open), and it lays itself out again when it moves to a
// monitor of another DPI. Pictures of both languages and themes go to the build's screenshots/.
#include "dialog_fixture.h"

#include "settings/text_convert.h"
#include "ui/dialog_controls.h"
#include "ui/other_servers_dialog.h"
#include "ui/window_fit.h"

#include <host_control.h>
#include <obs-frontend-api.h>

#include <commctrl.h>

namespace ui_test {
namespace {

using namespace radio;

RECT screen_rect(HWND window)
{
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

RECT work_area_of(HWND window)
{
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info);
  return info.rcWork;
}

bool inside(const RECT &inner, const RECT &outer)
{
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

TEST(WindowFit, TallerThanTheWorkAreaGoesToItsTop)
{
  struct Case {
    const char *name;
    ScreenBox window, work, expected;
  };
  const Case cases[] = {
      // 1920 × 1080 at 150 % with a taskbar: the 1365 × 1074 window at 144 DPI.
      {"taller: to the top", {300, 40, 1665, 1114}, {0, 0, 1920, 1008}, {300, 0, 1665, 1074}},
      {"fits: stays", {100, 50, 1010, 766}, {0, 0, 1366, 728}, {100, 12, 1010, 728}},
      {"fits where it is", {100, 10, 1010, 726}, {0, 0, 1366, 768}, {100, 10, 1010, 726}},
      {"above the area", {100, -30, 1010, 686}, {0, 0, 1366, 728}, {100, 0, 1010, 716}},
      {"second monitor, taller", {2000, 500, 3365, 1574}, {1920, 40, 3840, 1000}, {2000, 40, 3365, 1114}},
      {"wider: to the left", {-50, 0, 1315, 700}, {0, 0, 1280, 720}, {0, 0, 1365, 700}},
  };
  for (const Case &c : cases) {
    const ScreenBox got = fit_into_work_area(c.window, c.work);
    EXPECT_EQ(got.left, c.expected.left) << c.name;
    EXPECT_EQ(got.top, c.expected.top) << c.name;
    EXPECT_EQ(got.right, c.expected.right) << c.name;
    EXPECT_EQ(got.bottom, c.expected.bottom) << c.name;
  }
}

// At 96 DPI and, in the high-DPI run, at 144 DPI: the window, its title bar and the start and stop
// buttons lie inside the work area of the monitor it shows on.
TEST_F(DisplayDpiTest, WindowFitsTheWorkArea)
{
  load();
  open();
  const double scale = expected_dpi() / 96.0;
  const RECT window = screen_rect(dialog);
  EXPECT_EQ(window.right - window.left, int(910 * scale));
  EXPECT_EQ(window.bottom - window.top, int(716 * scale));
  const RECT work = work_area_of(dialog);
  EXPECT_TRUE(inside(window, work)) << window.left << "," << window.top << " " << window.right << "," << window.bottom
                                    << " in " << work.right << "x" << work.bottom;
  for (int id : {IDC_START, IDC_STOP, IDC_OBS_WINDOW})
    EXPECT_TRUE(inside(screen_rect(GetDlgItem(dialog, id)), work)) << id;
}

// Each control's text (for the controls whose text is set at run time, the longest texts they
// show) measured in the control's own font against its rectangle.
void check_nothing_clipped(HWND window, const std::vector<std::pair<int, std::wstring>> &run_time_texts)
{
  HDC dc = GetDC(window);
  for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t class_name[32] = {};
    GetClassNameW(c, class_name, 32);
    const bool is_static = _wcsicmp(class_name, L"Static") == 0;
    const bool is_button = _wcsicmp(class_name, L"Button") == 0;
    if (!is_static && !is_button)
      continue;
    const LONG style = GetWindowLongW(c, GWL_STYLE);
    if (is_static && (style & SS_TYPEMASK) == SS_OWNERDRAW)
      continue;
    std::vector<std::wstring> texts;
    for (const auto &[id, text] : run_time_texts)
      if (GetDlgCtrlID(c) == id)
        texts.push_back(text);
    if (texts.empty()) {
      wchar_t buffer[1024] = {};
      GetWindowTextW(c, buffer, 1024);
      texts.push_back(buffer);
    }
    RECT client{};
    GetClientRect(c, &client);
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)));
    for (const std::wstring &text : texts) {
      if (text.empty())
        continue;
      const UINT type = style & BS_TYPEMASK;
      const bool check_box = is_button && (type == BS_AUTOCHECKBOX || type == BS_CHECKBOX);
      // Room a button's frame or a check box's box takes from the text.
      const int scale_px = GetDeviceCaps(dc, LOGPIXELSX);
      const int taken = is_static ? 0 : check_box ? MulDiv(20, scale_px, 96) : MulDiv(12, scale_px, 96);
      // A push button's label is one line; labels and check boxes wrap at word breaks. "&&" shows
      // as "&", as the controls draw it.
      const bool push = is_button && !check_box;
      RECT need{0, 0, client.right - taken, 0};
      DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_EXPANDTABS | (push ? DT_SINGLELINE : DT_WORDBREAK));
      SCOPED_TRACE(radio::to_utf8(text));
      EXPECT_LE(need.right, client.right - taken) << "too wide: control " << GetDlgCtrlID(c);
      EXPECT_LE(need.bottom, client.bottom) << "too tall: control " << GetDlgCtrlID(c);
    }
    SelectObject(dc, old);
  }
  ReleaseDC(window, dc);
}

// The report list's column titles, each measured in the list's font against its column.
void check_columns_not_clipped(HWND list)
{
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  const int columns = int(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
  EXPECT_EQ(columns, 5);
  for (int i = 0; i < columns; ++i) {
    wchar_t title[128] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT;
    column.pszText = title;
    column.cchTextMax = 128;
    SendMessageW(list, LVM_GETCOLUMNW, WPARAM(i), LPARAM(&column));
    const int need = int(SendMessageW(list, LVM_GETSTRINGWIDTHW, 0, LPARAM(title)));
    const int width = int(SendMessageW(list, LVM_GETCOLUMNWIDTH, WPARAM(i), 0));
    // The header's own margins: about 6 pixels each side at 96 DPI.
    EXPECT_LE(need + MulDiv(12, expected_dpi(), 96), width) << radio::to_utf8(title);
  }
}

HWND wait_for_control(int id)
{
  return testing_support::wait_for_window_with_control(host_ui_thread_id(), id);
}

// The brightness of `window`'s picture at a point; the picture kept as `picture` unless that is "".
int luma_of_window_at(HWND window, int x_units, int y_units, const std::wstring &picture = L"")
{
  testing_support::on_ui(
      [&] { RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); });
  const testing_support::RgbImage image = testing_support::capture_window(window);
  if (!picture.empty()) {
    EXPECT_TRUE(testing_support::save_png(image, picture));
  }
  POINT p{int(x_units * expected_dpi() / 96), int(y_units * expected_dpi() / 96)};
  ClientToScreen(window, &p);
  RECT r{};
  GetWindowRect(window, &r);
  const uint8_t *px = image.pixel(p.x - r.left, p.y - r.top);
  return (px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000;
}

class LanguageTest : public DisplayDpiTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(LanguageTest, NoTextIsClippedAndPicturesInBothThemes)
{
  const std::string language = GetParam();
  testing_support::set_host_locale(language.c_str());
  load();
  open();
  const bool ja = language == "ja-JP";
  // The longest texts the run-time controls show (Japanese or English).
  auto t = [&](const char *japanese, const char *english) { return wide(ja ? japanese : english); };
  const std::vector<std::pair<int, std::wstring>> run_time = {
      {IDC_PORT_HELP, t("サーバー側で TCP 65534 番（視聴用）と\nTCP 65535 番（音声送信用）を開放してください。",
                        "Open TCP port 65534 (listeners) and\nTCP port 65535 (source) on the server.")},
      {IDC_PORT_HELP,
       t("有効なポート番号を入力してください。\n互換接続ポートが0の場合は、サーバーポート＋1に接続します。",
         "Enter valid port numbers.\nWith source port 0, Tidecall connects to server port + 1.")},
      {IDC_STATUS,
       t("配信中（MP3 / 320 kbps / トラック 6）\n送信 1048576 KB / 接続試行 1000 / 欠落 100000 フレーム",
         "On air (MP3 / 320 kbps / track 6)\nSent 1048576 KB / connection attempts 1000 / dropped 100000 frames")},
      {IDC_METADATA_STATUS, t("Metadata: 受信中\n曲名: Artist - Title\n曲名送信済み（HTTP 200）",
                              "Metadata: Receiving\nTitle: Artist - Title\nTitle sent (HTTP 200)")},
      {IDC_LEVEL_TEXT, L"< -60 dBFS"},
      {IDC_LEVEL_TEXT, L"-59.9 dBFS"},
      {IDC_LISTENERS, t("聴取者 10000 人（最大 10000 人）", "10000 listeners (peak 10000)")},
      {IDC_DEAD_AIR, t("無音が続いています（3600秒）。OBSの音声トラックの設定を確認してください。",
                       "Silence for 3600 s. Check OBS's audio track settings.")},
  };
  {
    SCOPED_TRACE("settings dialog, " + language);
    check_nothing_clipped(dialog, run_time);
  }
  HWND obs = open_obs_window();
  ASSERT_NE(obs, nullptr);
  {
    SCOPED_TRACE("window for working with OBS, " + language);
    check_nothing_clipped(obs, {{IDC_ARCHIVE_STATUS, t("MP3保存済み: Tidecall_20261215_031800.mp3",
                                                       "MP3 saved: Tidecall_20261215_031800.mp3")}});
  }
  close_obs_window(obs);

  // The other servers' window and its edit dialog, with the longest state a row shows; the
  // window follows a theme change while it is open, and so does its edit dialog.
  testing_support::click(dialog, IDC_OTHER_SERVERS);
  HWND servers = wait_for_control(IDC_SERVER_LIST);
  ASSERT_NE(servers, nullptr);
  {
    SCOPED_TRACE("other servers' window, " + language);
    check_nothing_clipped(servers, {});
    check_columns_not_clipped(GetDlgItem(servers, IDC_SERVER_LIST));
  }
  const std::wstring dir = testing_support::exe_dir() + L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  const std::wstring servers_stem =
      dir + L"other-servers-" + std::to_wstring(expected_dpi()) + L"dpi-" + wide(language);
  // Beside the buttons, right of the remove button: the window's own background.
  EXPECT_GT(luma_of_window_at(servers, 470, 275, servers_stem + L"-light.png"), 160);
  host_frontend_set_theme_dark(1);
  testing_support::on_ui([] { host_frontend_fire_event(OBS_FRONTEND_EVENT_THEME_CHANGED); });
  EXPECT_LT(luma_of_window_at(servers, 470, 275, servers_stem + L"-dark.png"), 80)
      << "the theme-changed event turned the open window dark";
  testing_support::click(servers, IDC_SERVER_ADD);
  HWND edit = wait_for_control(IDC_SERVER_HOST);
  ASSERT_NE(edit, nullptr);
  {
    SCOPED_TRACE("other server's edit dialog, " + language);
    check_nothing_clipped(edit, {});
  }
  // Right of the name field's label row end: the dialog's own background.
  EXPECT_LT(luma_of_window_at(edit, 455, 30, servers_stem + L"-edit-dark.png"), 80) << "the edit dialog opens dark";
  host_frontend_set_theme_dark(0);
  testing_support::on_ui([] { host_frontend_fire_event(OBS_FRONTEND_EVENT_THEME_CHANGED); });
  EXPECT_GT(luma_of_window_at(edit, 455, 30), 160) << "and turns light while open";
  EXPECT_GT(luma_of_window_at(servers, 470, 275), 160);
  testing_support::click(edit, IDCANCEL);
  testing_support::click(servers, IDCANCEL);
  ASSERT_TRUE(testing_support::wait_until([&] { return !IsWindow(servers); }, 10s));

  // Pictures of this language in both themes; the dark one switched to while open, as OBS's
  // theme-changed event does it.
  const std::wstring stem = dir + L"dialog-" + std::to_wstring(expected_dpi()) + L"dpi-" + wide(language);
  auto shot = [&](const wchar_t *theme) {
    testing_support::on_ui(
        [&] { RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); });
    const testing_support::RgbImage image = testing_support::capture_window(dialog);
    EXPECT_TRUE(testing_support::save_png(image, stem + L"-" + theme + L".png"));
    return image;
  };
  // A point of the dialog's own background: between the two columns, beside the first field.
  auto background_luma = [&](const testing_support::RgbImage &image) {
    POINT p{int(558 * expected_dpi() / 96), int(60 * expected_dpi() / 96)};
    ClientToScreen(dialog, &p);
    const RECT window = screen_rect(dialog);
    const uint8_t *px = image.pixel(p.x - window.left, p.y - window.top);
    return (px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000;
  };
  const testing_support::RgbImage light = shot(L"light");
  EXPECT_GT(background_luma(light), 160);
  host_frontend_set_theme_dark(1);
  testing_support::on_ui([] { host_frontend_fire_event(OBS_FRONTEND_EVENT_THEME_CHANGED); });
  const testing_support::RgbImage dark = shot(L"dark");
  EXPECT_LT(background_luma(dark), 80) << "the theme-changed event turned the open dialog dark";
  host_frontend_set_theme_dark(0);
  testing_support::on_ui([] { host_frontend_fire_event(OBS_FRONTEND_EVENT_THEME_CHANGED); });
  EXPECT_GT(background_luma(shot(L"light")), 160) << "and back";
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageTest, ::testing::Values("ja-JP", "en-US"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                           return std::string(info.param) == "ja-JP" ? std::string("Japanese") : std::string("English");
                         });

TEST_F(DialogTest, EnglishTextsComeFromTheLocaleFile)
{
  testing_support::set_host_locale("en-US");
  load();
  char item[128] = {};
  host_frontend_tools_item_name(0, item, sizeof item);
  EXPECT_STREQ(item, "SHOUTcast Broadcast");
  open();
  EXPECT_EQ(testing_support::control_text(dialog, IDC_START), L"Start");
  EXPECT_EQ(testing_support::control_text(dialog, IDC_PORT_HELP),
            L"Open TCP port 8000 (listeners) and\nTCP port 8001 (source) on the server.");
  EXPECT_EQ(click_expecting_box(IDC_SAVE).text, L"Settings saved.");
}

void choose_icecast(HWND dialog)
{
  testing_support::on_ui([&] {
    SendDlgItemMessageW(dialog, IDC_KIND, CB_SETCURSEL, 1, 0);
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_KIND, CBN_SELCHANGE), LPARAM(GetDlgItem(dialog, IDC_KIND)));
  });
}

void set_host_theme(bool dark)
{
  host_frontend_set_theme_dark(dark ? 1 : 0);
  testing_support::on_ui([] { host_frontend_fire_event(OBS_FRONTEND_EVENT_THEME_CHANGED); });
}

// Each window the settings dialog opens follows OBS's theme while it is open, both ways: the
// window for working with OBS and the main server's Icecast window. (The other servers' window and
// its edit dialog are checked in both languages above.)
TEST_F(DialogTest, SubWindowsFollowAThemeChangeWhileOpen)
{
  struct Case {
    const char *name;
    int button;         // the settings dialog's button that opens it
    int control;        // a control that tells the window
    int x, y;           // a point of its own background, in layout units of its client area
    bool needs_icecast; // its button is usable for an Icecast server only
  };
  const Case cases[] = {
      {"window for working with OBS", IDC_OBS_WINDOW, IDC_FOLLOW_OBS, 620, 300, false},
      {"Icecast window", IDC_ICECAST_SETTINGS, IDC_ICECAST_MOUNT, 455, 60, true},
  };
  load();
  open();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_icecast)
      choose_icecast(dialog);
    testing_support::click(dialog, c.button);
    HWND window = wait_for_control(c.control);
    ASSERT_NE(window, nullptr);
    EXPECT_GT(luma_of_window_at(window, c.x, c.y), 160) << "opens light";
    set_host_theme(true);
    EXPECT_LT(luma_of_window_at(window, c.x, c.y), 80) << "turns dark while open";
    set_host_theme(false);
    EXPECT_GT(luma_of_window_at(window, c.x, c.y), 160) << "and light again";
    testing_support::post_and_settle(window, WM_COMMAND, IDCANCEL);
    ASSERT_TRUE(testing_support::wait_until([&] { return !IsWindow(window); }, 10s));
  }
}

TEST_F(DialogTest, DarkHostThemeAtOpening)
{
  host_frontend_set_theme_dark(1);
  load();
  open();
  testing_support::on_ui(
      [&] { RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW); });
  const testing_support::RgbImage image = testing_support::capture_window(dialog);
  POINT p{558, 60};
  ClientToScreen(dialog, &p);
  const RECT window = screen_rect(dialog);
  const uint8_t *px = image.pixel(p.x - window.left, p.y - window.top);
  EXPECT_LT((px[0] * 299 + px[1] * 587 + px[2] * 114) / 1000, 80);
  // The port help stays readable: light red on the dark background.
  size_t reddish = 0;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
    reddish += image.rgb[i] > 200 && image.rgb[i + 1] > 80 && image.rgb[i + 1] < 160 && image.rgb[i + 2] < 160;
  EXPECT_GT(reddish, 30u);
}

// Common Controls 6, asked of the dialog's own button, of the window for working with OBS and of a
// message box the dialog opens: only the version 6 button answers BCM_GETIDEALSIZE (Wine's, like
// Windows', answers no CCM_GETVERSION for a button). A button made without the plug-in's
// activation context shows that the question tells the two apart.
bool served_by_version_6(HWND button)
{
  SIZE ideal{};
  return SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)) != 0 && ideal.cx > 0;
}

TEST_F(DialogTest, CommonControlsSixServeTheDialogAndItsBoxes)
{
  HWND plain = CreateWindowExW(0, L"BUTTON", L"plain", WS_POPUP, 0, 0, 80, 30, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(plain, nullptr);
  EXPECT_FALSE(served_by_version_6(plain)) << "a button outside the plug-in's context is the old one";
  DestroyWindow(plain);

  load();
  open();
  EXPECT_TRUE(served_by_version_6(GetDlgItem(dialog, IDC_START)));
  HWND obs = open_obs_window();
  ASSERT_NE(obs, nullptr);
  EXPECT_TRUE(served_by_version_6(GetDlgItem(obs, IDCANCEL)));
  close_obs_window(obs);
  testing_support::click(dialog, IDC_SAVE);
  const MessageBoxInfo box = expect_one_box();
  ASSERT_NE(box.window, nullptr);
  HWND ok = nullptr;
  for (HWND c = GetWindow(box.window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    wchar_t name[32] = {};
    GetClassNameW(c, name, 32);
    if (_wcsicmp(name, L"Button") == 0)
      ok = c;
  }
  ASSERT_NE(ok, nullptr);
  EXPECT_TRUE(served_by_version_6(ok));
  testing_support::answer(box, IDOK);
}

// A move to a monitor of 144 DPI (the message Windows sends then), and back.
TEST_F(DialogTest, DpiChangeLaysOutAgain)
{
  load();
  open();
  RECT suggested = screen_rect(dialog);
  SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  RECT window = screen_rect(dialog);
  EXPECT_EQ(window.right - window.left, 1365);
  EXPECT_EQ(window.bottom - window.top, 1074);
  RECT start = screen_rect(GetDlgItem(dialog, IDC_START));
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&start), 2);
  EXPECT_EQ(start.left, 30);
  EXPECT_EQ(start.top, 714);
  EXPECT_EQ(start.right - start.left, 180);
  EXPECT_EQ(start.bottom - start.top, 51);
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_HOST, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_EQ(font.lfHeight, -24);
  EXPECT_TRUE(inside(screen_rect(dialog), work_area_of(dialog)) || window.bottom - window.top > 1000);

  suggested = screen_rect(dialog);
  SendMessageW(dialog, WM_DPICHANGED, MAKEWPARAM(96, 96), reinterpret_cast<LPARAM>(&suggested));
  window = screen_rect(dialog);
  EXPECT_EQ(window.right - window.left, 910);
  EXPECT_EQ(window.bottom - window.top, 716);
  GetObjectW(reinterpret_cast<HFONT>(SendDlgItemMessageW(dialog, IDC_HOST, WM_GETFONT, 0, 0)), sizeof font, &font);
  EXPECT_EQ(font.lfHeight, -16);
}

// The same move for the other servers' window and its edit dialog: window, one control and the
// font at 144 DPI, then back at 96. Sizes and places in layout units (pixels at 96 DPI).
struct DpiCase {
  const char *name;
  int width, height; // the window's outer size
  int control;
  RECT place; // the control's rectangle in the window's client area: left, top, width, height
};

int font_height(HWND control)
{
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfHeight;
}

void check_dpi_change(HWND window, const DpiCase &c)
{
  SCOPED_TRACE(c.name);
  for (UINT dpi : {144u, 96u}) {
    SCOPED_TRACE(dpi);
    const double scale = dpi / 96.0;
    RECT suggested = screen_rect(window);
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
    const RECT frame = screen_rect(window);
    EXPECT_EQ(frame.right - frame.left, int(c.width * scale));
    EXPECT_EQ(frame.bottom - frame.top, int(c.height * scale));
    HWND control = GetDlgItem(window, c.control);
    RECT r = screen_rect(control);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT *>(&r), 2);
    EXPECT_EQ(r.left, int(c.place.left * scale));
    EXPECT_EQ(r.top, int(c.place.top * scale));
    EXPECT_EQ(r.right - r.left, int(c.place.right * scale));
    EXPECT_EQ(r.bottom - r.top, int(c.place.bottom * scale));
    EXPECT_EQ(font_height(control), -int(16 * scale));
  }
}

TEST_F(DialogTest, DpiChangeLaysOutTheOtherServersWindows)
{
  load();
  open();
  testing_support::click(dialog, IDC_OTHER_SERVERS);
  HWND servers = wait_for_control(IDC_SERVER_LIST);
  ASSERT_NE(servers, nullptr);
  check_dpi_change(servers, {"other servers' window", 700, 400, IDC_SERVER_REMOVE, {290, 260, 120, 34}});
  check_dpi_change(servers, {"its list", 700, 400, IDC_SERVER_LIST, {20, 16, 645, 230}});
  // The list's columns follow the font: the state column is 220 units wide.
  SendMessageW(servers, WM_DPICHANGED, MAKEWPARAM(144, 144), 0);
  EXPECT_EQ(SendDlgItemMessageW(servers, IDC_SERVER_LIST, LVM_GETCOLUMNWIDTH, 2, 0), 330);
  EXPECT_EQ(font_height(GetDlgItem(servers, IDC_SERVER_LIST)), -24);
  SendMessageW(servers, WM_DPICHANGED, MAKEWPARAM(96, 96), 0);
  EXPECT_EQ(SendDlgItemMessageW(servers, IDC_SERVER_LIST, LVM_GETCOLUMNWIDTH, 2, 0), 220);

  testing_support::click(servers, IDC_SERVER_ADD);
  HWND edit = wait_for_control(IDC_SERVER_HOST);
  ASSERT_NE(edit, nullptr);
  check_dpi_change(edit, {"edit dialog, a field", 480, 586, IDC_SERVER_HOST, {190, 118, 250, 27}});
  check_dpi_change(edit, {"edit dialog, OK", 480, 586, IDOK, {185, 470, 120, 34}});
  testing_support::click(edit, IDCANCEL);
  ASSERT_TRUE(testing_support::wait_until([&] { return !IsWindow(edit); }, 10s));
  testing_support::click(servers, IDCANCEL);
  ASSERT_TRUE(testing_support::wait_until([&] { return !IsWindow(servers); }, 10s));
}

} // namespace
} // namespace ui_test
