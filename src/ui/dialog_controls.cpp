// SPDX-License-Identifier: GPL-2.0-or-later
#include "ui/dialog_controls.h"

namespace radio {

namespace {

constexpr DWORD kEdit = ES_AUTOHSCROLL | WS_TABSTOP;
constexpr DWORD kDropDown = CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP;
constexpr DWORD kCheckBox = BS_AUTOCHECKBOX | WS_TABSTOP;

const wchar_t *const kBitrates[] = {L"128", L"192", L"256", L"320", nullptr};
const wchar_t *const kTracks[] = {L"1", L"2", L"3", L"4", L"5", L"6", nullptr};

} // namespace

// Left column: broadcast settings, buttons, status. Label rows sit at 51 + 32 i, fields 3 units
// higher; from "Stream ID" on the rows move 56 units down to make room for the port help.
const ControlSpec kDialogControls[] = {
    {L"STATIC", 0, L"OBSの音声ミックス → SHOUTcast 2（互換接続方式）", 0, 20, 14, 865, 25},
    {L"STATIC", 0, L"サーバー名 / IP", 0, 20, 51, 165, 26},
    {L"EDIT", IDC_HOST, L"", kEdit, 190, 48, 350, 27},
    {L"STATIC", 0, L"サーバーポート", 0, 20, 83, 165, 26},
    {L"EDIT", IDC_PORT, L"", kEdit, 190, 80, 350, 27},
    {L"STATIC", 0, L"互換接続ポート", 0, 20, 115, 165, 26},
    {L"EDIT", IDC_SOURCE_PORT, L"", kEdit, 190, 112, 350, 27},
    {L"STATIC", 0, L"Stream ID", 0, 20, 203, 165, 26},
    {L"EDIT", IDC_SID, L"", kEdit, 190, 200, 350, 27},
    {L"STATIC", 0, L"配信パスワード", 0, 20, 235, 165, 26},
    {L"EDIT", IDC_PASSWORD, L"", ES_PASSWORD | kEdit, 190, 232, 350, 27},
    {L"STATIC", 0, L"MP3ビットレート", 0, 20, 267, 165, 26},
    {L"COMBOBOX", IDC_BITRATE, L"", kDropDown, 190, 264, 350, 220},
    {L"STATIC", 0, L"OBS音声トラック", 0, 20, 299, 165, 26},
    {L"COMBOBOX", IDC_TRACK, L"", kDropDown, 190, 296, 350, 220},
    {L"STATIC", 0, L"局名", 0, 20, 331, 165, 26},
    {L"EDIT", IDC_STATION, L"", kEdit, 190, 328, 350, 27},
    {L"STATIC", 0, L"局のURL", 0, 20, 363, 165, 26},
    {L"EDIT", IDC_URL, L"", kEdit, 190, 360, 350, 27},
    {L"STATIC", IDC_PORT_HELP, L"", 0, 20, 145, 530, 50},
    {L"STATIC", 0, L"互換接続ポート：0ならサーバーポート＋1（例：8000 → 8001）", 0, 20, 401, 530, 24},
    {L"BUTTON", IDC_RECONNECT, L"回線が切れたら自動再接続", kCheckBox, 20, 432, 260, 28},
    {L"BUTTON", IDC_REMEMBER, L"パスワードを暗号化して保存", kCheckBox, 285, 432, 260, 28},
    {L"BUTTON", IDC_START, L"配信開始", BS_DEFPUSHBUTTON | WS_TABSTOP, 20, 476, 120, 34},
    {L"BUTTON", IDC_STOP, L"配信停止", WS_TABSTOP, 155, 476, 120, 34},
    {L"BUTTON", IDC_SAVE, L"設定を保存", WS_TABSTOP, 290, 476, 120, 34},
    {L"BUTTON", IDCANCEL, L"閉じる", WS_TABSTOP, 425, 476, 120, 34},
    {L"STATIC", IDC_STATUS, L"", 0, 20, 526, 530, 90},
    {L"STATIC", 0,
     L"配信開始後、この画面を閉じても配信は続きます。\n音声の詳細プロパティで、配信する全ソースを選択トラックに含めてく"
     L"ださい。",
     0, 20, 621, 865, 48},
    // Right column: metadata (Now Playing) settings and status.
    {L"BUTTON", IDC_METADATA_ENABLED, L"Metadataを送信する（ON/OFF）", kCheckBox, 570, 48, 310, 28},
    {L"STATIC", 0, L"Now PlayingのIP / ホスト名", 0, 570, 88, 310, 25},
    {L"EDIT", IDC_NOW_PLAYING_HOST, L"", kEdit, 570, 115, 310, 27},
    {L"STATIC", 0, L"Now Playingのポート", 0, 570, 153, 310, 25},
    {L"EDIT", IDC_NOW_PLAYING_PORT, L"", ES_NUMBER | kEdit, 570, 180, 310, 27},
    {L"STATIC", 0, L"Metadata更新用パスワード（任意）", 0, 570, 218, 310, 25},
    {L"EDIT", IDC_METADATA_PASSWORD, L"", ES_PASSWORD | kEdit, 570, 245, 310, 27},
    {L"STATIC", 0, L"空欄なら配信パスワードを使用。\n認証拒否時はサーバー指定の\n更新用パスワードを入力してください。",
     0, 570, 284, 310, 72},
    {L"STATIC", IDC_METADATA_STATUS, L"", 0, 570, 367, 310, 240},
    // The strip under both columns, shown while on air: level meter and figure, listener count,
    // and the dead-air warning.
    {L"STATIC", 0, L"送出レベル", 0, 20, 680, 95, 24},
    {L"STATIC", IDC_LEVEL_BAR, L"", SS_OWNERDRAW, 120, 683, 330, 18},
    {L"STATIC", IDC_LEVEL_TEXT, L"", 0, 460, 680, 90, 24},
    {L"STATIC", IDC_LISTENERS, L"", 0, 570, 680, 310, 24},
    {L"STATIC", IDC_DEAD_AIR, L"", 0, 20, 708, 865, 24},
    // Bottom section: working with OBS (its stream, the hotkeys) and the MP3 archive.
    {L"STATIC", 0, L"OBSとの連携・録音", 0, 20, 744, 865, 25},
    {L"BUTTON", IDC_FOLLOW_OBS, L"OBSの配信開始・終了に合わせる", kCheckBox, 20, 776, 400, 28},
    {L"STATIC", 0, L"ホットキー：OBSの「設定」→「ホットキー」で割り当て\n「SHOUTcast 配信開始」「SHOUTcast 配信停止」",
     0, 430, 772, 455, 48},
    {L"BUTTON", IDC_ARCHIVE_ENABLED, L"配信内容をMP3で保存", kCheckBox, 20, 820, 400, 28},
    {L"STATIC", 0, L"保存先フォルダー", 0, 20, 859, 165, 26},
    {L"EDIT", IDC_ARCHIVE_FOLDER, L"", kEdit, 190, 856, 560, 27},
    {L"BUTTON", IDC_ARCHIVE_BROWSE, L"参照…", WS_TABSTOP, 765, 854, 120, 31},
    {L"STATIC", IDC_ARCHIVE_STATUS, L"", 0, 20, 894, 865, 26},
    // Opens the window of the other servers; usable while broadcasting too (it shows their state).
    {L"BUTTON", IDC_OTHER_SERVERS, L"その他の配信先…", WS_TABSTOP, 725, 819, 160, 31},
};
const size_t kDialogControlCount = sizeof kDialogControls / sizeof kDialogControls[0];

const wchar_t *const *dropdown_items(int id)
{
  if (id == IDC_BITRATE)
    return kBitrates;
  if (id == IDC_TRACK)
    return kTracks;
  return nullptr;
}

} // namespace radio
