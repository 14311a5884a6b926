// SPDX-License-Identifier: GPL-2.0-or-later
// Pictures of the real dialog, idle and broadcasting, taken from the window's own pixels and
// written as PNG (build tree, screenshots/), and a check that its Japanese labels are drawn as
// glyphs rather than as the boxes of a font that lacks them.
#include "dialog_fixture.h"

#include "ui/dialog_controls.h"

#include <host_control.h>

#include <algorithm>
#include <cstdio>

namespace ui_test {
namespace {

using namespace radio;
using testing_support::RgbImage;

void repaint(HWND window)
{
  testing_support::on_ui([window] {
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  });
}

std::wstring screenshot_path(const wchar_t *state)
{
  const std::wstring dir = testing_support::exe_dir() + L"..\\screenshots\\";
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir + L"dialog-" + std::to_wstring(expected_dpi()) + L"dpi-" + state + L".png";
}

// Pixels darker than mid-grey: the ink of black text.
std::vector<bool> ink(const RgbImage &image)
{
  std::vector<bool> out(size_t(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) {
      const uint8_t *p = image.pixel(x, y);
      out[size_t(y) * image.width + x] = (p[0] * 299 + p[1] * 587 + p[2] * 114) / 1000 < 128;
    }
  return out;
}

// Intersection over union of two ink masks of the same size.
double overlap(const std::vector<bool> &a, const std::vector<bool> &b)
{
  size_t both = 0, any = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    both += a[i] && b[i];
    any += a[i] || b[i];
  }
  return any ? double(both) / double(any) : 0.0;
}

// `text` drawn as a left-aligned static label draws it: black on white, in `font`.
RgbImage draw_label(const std::wstring &text, HFONT font, int width, int height)
{
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old_bitmap = SelectObject(dc, bitmap);
  HGDIOBJ old_font = SelectObject(dc, font);
  RECT r{0, 0, width, height};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  SetTextColor(dc, RGB(0, 0, 0));
  SetBkMode(dc, TRANSPARENT);
  DrawTextW(dc, text.c_str(), -1, &r, DT_LEFT | DT_EXPANDTABS | DT_WORDBREAK);
  RgbImage image;
  image.width = width;
  image.height = height;
  image.rgb.resize(size_t(width) * height * 3);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const COLORREF c = GetPixel(dc, x, y);
      uint8_t *p = &image.rgb[(size_t(y) * width + x) * 3];
      p[0] = GetRValue(c);
      p[1] = GetGValue(c);
      p[2] = GetBValue(c);
    }
  SelectObject(dc, old_font);
  SelectObject(dc, old_bitmap);
  DeleteObject(bitmap);
  DeleteDC(dc);
  ReleaseDC(nullptr, screen);
  return image;
}

// Glyph indices of `text` in `font`; 0xFFFF marks a character the font does not have.
std::vector<WORD> glyphs(HFONT font, const std::wstring &text)
{
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, font);
  std::vector<WORD> out(text.size());
  GetGlyphIndicesW(dc, text.c_str(), int(text.size()), out.data(), GGI_MARK_NONEXISTING_GLYPHS);
  SelectObject(dc, old);
  DeleteDC(dc);
  return out;
}

size_t red_pixels(const RgbImage &image)
{
  size_t n = 0;
  for (size_t i = 0; i + 2 < image.rgb.size(); i += 3)
    n += image.rgb[i] > 150 && image.rgb[i + 1] < 90 && image.rgb[i + 2] < 90;
  return n;
}

// Pixels of black ink inside control `id` (its frame left out), in a capture of the whole dialog:
// the label of an enabled button is black, that of a disabled one grey.
size_t black_ink_in(const RgbImage &shot, HWND d, int id)
{
  RECT window{}, control{};
  GetWindowRect(d, &window);
  GetWindowRect(GetDlgItem(d, id), &control);
  const int inset = int(6 * expected_dpi() / 96);
  const RgbImage part =
      testing_support::crop(shot, control.left - window.left + inset, control.top - window.top + inset,
                            control.right - control.left - 2 * inset, control.bottom - control.top - 2 * inset);
  size_t n = 0;
  for (size_t i = 0; i + 2 < part.rgb.size(); i += 3)
    n += (part.rgb[i] * 299 + part.rgb[i + 1] * 587 + part.rgb[i + 2] * 114) / 1000 < 64;
  return n;
}

// The pictures of the README, and what a user tells the two states apart by: which of 配信開始
// and 配信停止 is drawn clickable.
TEST_F(DisplayDpiTest, ScreenshotsIdleAndBroadcasting)
{
  // The fields a streamer sees on a first start, with a server on the usual ports: 8000, and the
  // compatible port left at 0 (8000 + 1), so the red help names the ports a real server opens.
  // The peer takes 8001 when it is free (else any port, and the server port shown is one below).
  // On air the strip shows a tone's level and the listener count a DNAS 2 reports on the server
  // port (when that port is taken, the pictures show the two peers' ports as they are).
  host_audio_set_source(HOST_AUDIO_SINE, 1000.0, 0.5, nullptr);
  host_audio_set_block(1024);
  host_audio_set_speed(1.0);
  testing_support::PeerOptions options;
  options.preferred_port = 8001;
  testing_support::FakePeer server(accepting_source(), options);
  const std::string stats = R"({"currentlisteners":3,"peaklisteners":5,"streamstatus":1})";
  testing_support::PeerOptions stats_options;
  stats_options.preferred_port = server.port() - 1;
  testing_support::FakePeer stats_server(
      {testing_support::peer::accept(), testing_support::peer::read_until("\r\n\r\n"),
       testing_support::peer::send("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(stats.size()) + "\r\n\r\n" +
                                   stats),
       testing_support::peer::close()},
      stats_options);
  open_filled(0);
  testing_support::set_control_text(dialog, IDC_PORT, std::to_wstring(stats_server.port()));
  if (stats_server.port() != server.port() - 1)
    testing_support::set_control_text(dialog, IDC_SOURCE_PORT, std::to_wstring(server.port()));
  if (server.port() != 8001 || stats_server.port() != 8000)
    std::printf("[ screenshot ] ports 8000/8001 are taken: the pictures show server port %d, source port %d\n",
                stats_server.port(), server.port());
  // The broadcast keeps its MP3 archive, so that its status line shows too.
  testing_support::TempDir archive_dir;
  HWND obs = open_obs_window();
  testing_support::click(obs, IDC_ARCHIVE_ENABLED);
  testing_support::set_control_text(obs, IDC_ARCHIVE_FOLDER, archive_dir.path());
  close_obs_window(obs);
  repaint(dialog);
  const RgbImage idle = testing_support::capture_window(dialog);
  RECT window{};
  GetWindowRect(dialog, &window);
  ASSERT_EQ(idle.width, window.right - window.left);
  EXPECT_TRUE(testing_support::save_png(idle, screenshot_path(L"idle")));
  EXPECT_GT(red_pixels(idle), 50u) << "the port help is drawn in red";
  EXPECT_GT(black_ink_in(idle, dialog, IDC_START), 20u) << "配信開始 drawn enabled";
  EXPECT_EQ(black_ink_in(idle, dialog, IDC_STOP), 0u) << "配信停止 drawn disabled";

  testing_support::click(dialog, IDC_START);
  ASSERT_TRUE(broadcaster().stream.running);
  ASSERT_TRUE(testing_support::wait_until(
      [&] { return testing_support::control_text(dialog, IDC_STATUS).rfind(wide("配信中"), 0) == 0; }, 10s));
  testing_support::wait_until([&] { return broadcaster().stream.bytes_sent >= 2048; }, 5s);
  testing_support::wait_until(
      [&] { return testing_support::control_text(dialog, IDC_STATUS).find(wide("送信 0 KB")) == std::wstring::npos; },
      2s);
  EXPECT_TRUE(testing_support::wait_until(
      [&] { return testing_support::control_text(dialog, IDC_LISTENERS) == wide("聴取者 3 人（最大 5 人）"); }, 10s));
  EXPECT_TRUE(testing_support::wait_until(
      [&] { return testing_support::control_text(dialog, IDC_LEVEL_TEXT) == L"-6.0 dBFS"; }, 2s));
  repaint(dialog);
  const RgbImage broadcasting = testing_support::capture_window(dialog);
  EXPECT_TRUE(testing_support::save_png(broadcasting, screenshot_path(L"broadcasting")));
  EXPECT_EQ(black_ink_in(broadcasting, dialog, IDC_START), 0u) << "配信開始 drawn disabled";
  EXPECT_GT(black_ink_in(broadcasting, dialog, IDC_STOP), 20u) << "配信停止 drawn enabled";
  // The meter's bar for a tone at -6 dBFS: filled to 90 % of its width, green to -20 dBFS (2/3),
  // yellow to -9 dBFS (85 %), red beyond, dark after the fill.
  RECT bar{};
  GetWindowRect(GetDlgItem(dialog, IDC_LEVEL_BAR), &bar);
  auto colour_at = [&](double fraction) {
    const uint8_t *p = broadcasting.pixel(bar.left - window.left + int((bar.right - bar.left) * fraction),
                                          (bar.top + bar.bottom) / 2 - window.top);
    return RGB(p[0], p[1], p[2]);
  };
  EXPECT_EQ(colour_at(0.3), RGB(76, 200, 76));
  EXPECT_EQ(colour_at(0.75), RGB(230, 200, 40));
  EXPECT_EQ(colour_at(0.87), RGB(220, 50, 50));
  EXPECT_EQ(colour_at(0.95), RGB(48, 48, 48));
  testing_support::click(dialog, IDC_STOP);
  host_audio_set_source(HOST_AUDIO_SILENCE, 0, 0, nullptr);
}

TEST_F(DisplayDpiTest, JapaneseLabelsAreDrawnAsGlyphs)
{
  load();
  open();
  repaint(dialog);
  const RgbImage shot = testing_support::capture_window(dialog);

  // The label "サーバー名 / IP" (second control), cut out of the window's pixels.
  HWND label = GetWindow(GetWindow(dialog, GW_CHILD), GW_HWNDNEXT);
  ASSERT_NE(label, nullptr);
  const std::wstring text = wide("サーバー名 / IP");
  wchar_t shown[64] = {};
  GetWindowTextW(label, shown, 64);
  ASSERT_EQ(std::wstring(shown), text);
  RECT client{}, window{};
  GetClientRect(label, &client);
  POINT origin{0, 0};
  ClientToScreen(label, &origin);
  GetWindowRect(dialog, &window);
  const RgbImage part =
      testing_support::crop(shot, origin.x - window.left, origin.y - window.top, client.right, client.bottom);

  HFONT font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  for (WORD g : glyphs(font, wide("サーバー名")))
    EXPECT_NE(g, 0xFFFF) << "the dialog's font has the Japanese characters";

  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  wcscpy(lf.lfFaceName, L"Tahoma");
  HFONT latin = CreateFontIndirectW(&lf);
  ASSERT_EQ(glyphs(latin, wide("サ")).front(), 0xFFFF) << "the comparison font must lack Japanese glyphs";

  const std::vector<bool> seen = ink(part);
  const std::vector<bool> with_glyphs = ink(draw_label(text, font, client.right, client.bottom));
  const std::vector<bool> without_glyphs = ink(draw_label(text, latin, client.right, client.bottom));
  DeleteObject(latin);
  EXPECT_GT(std::count(seen.begin(), seen.end(), true), 20);
  EXPECT_GT(overlap(seen, with_glyphs), 0.7) << "the label shows what its font draws";
  EXPECT_LT(overlap(seen, without_glyphs), 0.4) << "the label does not look like missing glyphs";
}

} // namespace
} // namespace ui_test
