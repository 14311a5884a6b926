// SPDX-License-Identifier: GPL-2.0-or-later
#include "layout_expectations.h"

#include "settings/text_convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ui_test {

namespace {

// One row describes one child window. Rows are matched by position and not by id, because the
// labels all share id 0; a control inserted in the dialog therefore needs its row at the same
// place here.
struct Expected {
  const wchar_t *window_class;
  int id;
  const char *text; // null: set at run time, not part of the layout
  // WS_CHILD and WS_VISIBLE are left out of the rows, since the check adds them to each one.
  DWORD style;
  // Units at 96 DPI, measured from the dialog's client area. For a combo box the height is not
  // compared.
  int x, y, width, height;
};

constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
// WS_VSCROLL is listed as part of the style, but the comparison for combo boxes takes it out
// again.
constexpr DWORD kList = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kCheck = BS_AUTOCHECKBOX | WS_TABSTOP;

// Written from the product's description of the dialog, not copied from its table.
const Expected kControls[] = {
    {L"Static", 0, "OBSの音声ミックス → SHOUTcast 2（互換接続方式）", 0, 20, 14, 540, 25},
    {L"Static", 0, "サーバー名 / IP", 0, 20, 51, 165, 26},
    {L"Edit", 100, nullptr, kEdit, 190, 48, 350, 27},
    {L"Static", 0, "サーバーポート", 0, 20, 83, 165, 26},
    {L"Edit", 101, nullptr, kEdit, 190, 80, 350, 27},
    {L"Static", 0, "互換接続ポート", 0, 20, 115, 165, 26},
    {L"Edit", 102, nullptr, kEdit, 190, 112, 350, 27},
    {L"Static", 0, "Stream ID", 0, 20, 203, 165, 26},
    {L"Edit", 103, nullptr, kEdit, 190, 200, 350, 27},
    {L"Static", 0, "配信パスワード", 0, 20, 235, 165, 26},
    {L"Edit", 104, nullptr, ES_PASSWORD | kEdit, 190, 232, 350, 27},
    {L"Static", 0, "MP3ビットレート", 0, 20, 267, 165, 26},
    {L"ComboBox", 105, nullptr, kList, 190, 264, 350, 220},
    {L"Static", 0, "OBS音声トラック", 0, 20, 299, 165, 26},
    {L"ComboBox", 106, nullptr, kList, 190, 296, 350, 220},
    {L"Static", 0, "局名", 0, 20, 331, 165, 26},
    {L"Edit", 107, nullptr, kEdit, 190, 328, 350, 27},
    {L"Static", 0, "局のURL", 0, 20, 363, 165, 26},
    {L"Edit", 108, nullptr, kEdit, 190, 360, 350, 27},
    {L"Static", 115, nullptr, 0, 20, 145, 530, 50},
    {L"Static", 0, "互換接続ポート：0ならサーバーポート＋1（例：8000 → 8001）", 0, 20, 401, 530, 24},
    {L"Button", 109, "回線が切れたら自動再接続", kCheck, 20, 432, 260, 28},
    {L"Button", 110, "パスワードを暗号化して保存", kCheck, 285, 432, 260, 28},
    {L"Button", 111, "配信開始", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 476, 120, 34},
    {L"Button", 112, "配信停止", WS_TABSTOP, 155, 476, 120, 34},
    {L"Button", 113, "設定を保存", WS_TABSTOP, 290, 476, 120, 34},
    {L"Button", 2, "閉じる", WS_TABSTOP, 425, 476, 120, 34},
    {L"Static", 114, nullptr, 0, 20, 526, 530, 90},
    {L"Static", 0,
     "配信開始後、この画面を閉じても配信は続きます。\n音声の詳細プロパティで、配信する全ソースを選択トラックに含めてく"
     "ださい。",
     0, 20, 621, 865, 48},
    {L"Button", 200, "Metadataを送信する（ON/OFF）", kCheck, 570, 48, 310, 28},
    {L"Static", 0, "Now PlayingのIP / ホスト名", 0, 570, 88, 310, 25},
    {L"Edit", 201, nullptr, kEdit, 570, 115, 310, 27},
    {L"Static", 0, "Now Playingのポート", 0, 570, 153, 310, 25},
    {L"Edit", 202, nullptr, ES_NUMBER | kEdit, 570, 180, 310, 27},
    {L"Static", 0, "Metadata更新用パスワード（任意）", 0, 570, 218, 310, 25},
    {L"Edit", 203, nullptr, ES_PASSWORD | kEdit, 570, 245, 310, 27},
    {L"Static", 0, "空欄なら配信パスワードを使用。\n認証拒否時はサーバー指定の\n更新用パスワードを入力してください。",
     0, 570, 284, 310, 72},
    // The metadata status box keeps its place; its height leaves room for the row of the other
    // windows' buttons and the strip below it.
    {L"Static", 204, nullptr, 0, 570, 367, 310, 100},
    {L"Button", 120, "OBS連携・録音…", WS_TABSTOP, 570, 476, 165, 34},
    {L"Button", 121, "その他の配信先…", WS_TABSTOP, 745, 476, 140, 34},
    // The strip beside the broadcast status: level meter (bar drawn by the dialog) and figure,
    // listener count, dead-air warning.
    {L"Static", 0, "送出レベル", 0, 570, 520, 95, 24},
    {L"Static", 116, "", SS_OWNERDRAW, 670, 523, 125, 18},
    {L"Static", 117, nullptr, 0, 800, 520, 85, 24},
    {L"Static", 118, nullptr, 0, 570, 548, 315, 24},
    {L"Static", 119, nullptr, 0, 570, 574, 315, 46},
    // The main server's kind and its Icecast fields' button, in the heading row's right part, last.
    {L"ComboBox", 122, nullptr, kList, 570, 11, 222, 220},
    {L"Button", 123, "Icecast…", WS_TABSTOP, 797, 9, 88, 31},
};

// Reads at most 511 characters, so a longer expected text could not match. A window without text
// gives an empty string because the buffer starts zeroed.
std::wstring text_of(HWND window)
{
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

std::wstring class_of(HWND window)
{
  wchar_t buffer[64] = {};
  GetClassNameW(window, buffer, 64);
  return buffer;
}

} // namespace

// Works from the outside in: window, number of children, font, each control against its row, tab
// order, then list items. A failed ASSERT leaves only this function, so the caller carries on
// after it.
void check_layout(HWND dialog, UINT dpi)
{
  const double scale = dpi / 96.0;
  // Cuts off fractions instead of rounding: at 120 DPI, 27 units are 33.75 and become 33. The
  // dialog has to scale in the same way for the comparisons to hold.
  auto s = [&](int units) { return int(units * scale); };

  // Fatal, because every size below is computed from this DPI.
  ASSERT_EQ(GetDpiForWindow(dialog), dpi);
  EXPECT_EQ(text_of(dialog), L"Tidecall");
  const DWORD frame = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  // Only these bits are compared, as a live window also carries others, such as WS_VISIBLE.
  EXPECT_EQ(DWORD(GetWindowLongW(dialog, GWL_STYLE)) & frame, frame);
  RECT window{};
  GetWindowRect(dialog, &window);
  // The outer size, with title bar and borders: 910 by 716 at 96 DPI, 1365 by 1074 at 144.
  EXPECT_EQ(window.right - window.left, s(910));
  EXPECT_EQ(window.bottom - window.top, s(716));

  // Collects direct children from the top of the z-order downwards, the order in which the rows
  // are written.
  std::vector<HWND> children;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    children.push_back(c);
  const size_t count = sizeof kControls / sizeof kControls[0];
  // Must stop here on a mismatch, because the loop below indexes both sequences with the same
  // number.
  ASSERT_EQ(children.size(), count) << "controls in z-order";

  // The first control's font serves as the reference; the loop then requires the same handle from
  // each control, so its properties need checking only once.
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(children[0], WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW lf{};
  ASSERT_EQ(GetObjectW(font, sizeof lf, &lf), int(sizeof lf));
  EXPECT_STREQ(lf.lfFaceName, L"Yu Gothic UI");
  // A negative height asks for the character height without internal leading; at 144 DPI it is
  // -24.
  EXPECT_EQ(lf.lfHeight, -s(16));
  EXPECT_EQ(lf.lfWeight, FW_NORMAL);
  EXPECT_EQ(lf.lfCharSet, DEFAULT_CHARSET);
  EXPECT_EQ(lf.lfQuality, CLEARTYPE_QUALITY);

  std::vector<int> tab_ids;
  for (size_t i = 0; i < count; ++i) {
    const Expected &e = kControls[i];
    HWND c = children[i];
    SCOPED_TRACE(testing::Message() << "control #" << i + 1 << " id " << e.id);
    // Window class names ignore case in Windows, so the comparison does too.
    EXPECT_EQ(_wcsicmp(class_of(c).c_str(), e.window_class), 0) << radio::to_utf8(class_of(c));
    EXPECT_EQ(GetDlgCtrlID(c), e.id);
    if (e.text) {
      EXPECT_EQ(radio::to_utf8(text_of(c)), e.text);
    }
    const bool combo = std::wstring(e.window_class) == L"ComboBox";
    // Whether a control is enabled depends on the dialog's state and not on its layout, so that
    // bit is masked out here. It counts again when the tab stops are collected.
    const DWORD style = DWORD(GetWindowLongW(c, GWL_STYLE)) & ~DWORD(WS_DISABLED);
    if (combo) {
      // Wine moves the scroll bar style from the combo box to its list.
      EXPECT_EQ(style, (e.style & ~DWORD(WS_VSCROLL)) | WS_CHILD | WS_VISIBLE) << std::hex << style;
    } else {
      EXPECT_EQ(style, e.style | WS_CHILD | WS_VISIBLE) << std::hex << style;
    }
    const bool edit = std::wstring(e.window_class) == L"Edit";
    // An exact comparison: edit fields have the sunken border and nothing else, and other controls
    // have no extended style.
    EXPECT_EQ(DWORD(GetWindowLongW(c, GWL_EXSTYLE)), edit ? DWORD(WS_EX_CLIENTEDGE) : 0u);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(c, WM_GETFONT, 0, 0)), font);
    if (edit) {
      EXPECT_EQ(SendMessageW(c, EM_GETLIMITTEXT, 0, 0), 1024);
    }

    RECT r{};
    GetWindowRect(c, &r);
    // GetWindowRect returns screen coordinates. Passing the rectangle as two points converts both
    // corners to the dialog's client area.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT *>(&r), 2);
    // Position and size are scaled separately. At 120 DPI, x 190 and width 350 become 237 and 437,
    // so the right edge is 674, although 540 units would scale to 675.
    EXPECT_EQ(r.left, s(e.x));
    EXPECT_EQ(r.top, s(e.y));
    EXPECT_EQ(r.right - r.left, s(e.width));
    // Wine keeps neither a drop-down list's created height nor reports it as Windows does.
    if (!combo) {
      EXPECT_EQ(r.bottom - r.top, s(e.height));
    }
    // GetNextDlgTabItem skips disabled controls, so the expected order must leave them out as
    // well.
    if ((e.style & WS_TABSTOP) && IsWindowEnabled(c))
      tab_ids.push_back(e.id);
  }

  // Tab order: the enabled tab stops in creation order, wrapping around.
  std::vector<int> walked;
  HWND first = GetNextDlgTabItem(dialog, nullptr, FALSE);
  // The walk ends on returning to the first control. The limit of 64 keeps a broken order, one
  // that never gets back there, from looping forever.
  for (HWND c = first; c && walked.size() < 64;) {
    walked.push_back(GetDlgCtrlID(c));
    c = GetNextDlgTabItem(dialog, c, FALSE);
    if (c == first)
      break;
  }
  EXPECT_EQ(walked, tab_ids);

  // CB_GETLBTEXT takes no buffer size, so items must stay shorter than 64 characters. A missing
  // list yields no items and fails the comparison.
  auto items = [](HWND list) {
    std::vector<std::wstring> out;
    const LRESULT n = SendMessageW(list, CB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < n; ++i) {
      wchar_t item[64] = {};
      SendMessageW(list, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(item));
      out.push_back(item);
    }
    return out;
  };
  // The order of the items matters as well as their texts, because vectors are compared element by
  // element.
  EXPECT_EQ(items(GetDlgItem(dialog, 105)), (std::vector<std::wstring>{L"128", L"192", L"256", L"320"}));
  EXPECT_EQ(items(GetDlgItem(dialog, 106)), (std::vector<std::wstring>{L"1", L"2", L"3", L"4", L"5", L"6"}));
  EXPECT_EQ(items(GetDlgItem(dialog, 122)), (std::vector<std::wstring>{L"SHOUTcast 2（互換接続）", L"Icecast 2"}));
}

} // namespace ui_test
