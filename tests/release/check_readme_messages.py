#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Keeps the streamers' guide (packaging/README-ja.txt) and the plug-in's texts in step.

    check_readme_messages.py SOURCE_DIR

1. Every message that the guide's chapter 10 lists (the lines indented by two spaces) is a string
   literal of the plug-in or a text of its Japanese locale file, byte for byte, so a streamer finds the text the plug-in shows. A line
   "HTTP <status>：..." stands for the literal after the status number.
2. Every text of the plug-in that ends in "。" (messages, notes of the dialog) appears in the
   guide, each of its lines somewhere, white space aside, so no message goes unexplained.
3. Every Japanese piece of the status lines the dialog shows (the archive's, the listener count,
   the level, dead air and counters: the Japanese literals left in STATUS_SOURCES, and the texts of
   the Japanese locale file's archive and listener keys, where the plug-in words them now) appears
   in the guide, white space aside, so that each status a streamer can see is described.

Prints what does not match and exits 1; exits 0 when both hold.
"""

import glob
import os
import re
import sys

CHAPTER = "\n10. エラーメッセージと対処\n---"
# The next chapter's heading: a number, a title, and a line of dashes under it.
NEXT_CHAPTER = re.compile(r"\n\d+\. [^\n]+\n---")
JAPANESE = re.compile(r"[\u3000-\u9fff\uff00-\uffef]")
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
# The files that word the status lines of the dialog.
STATUS_SOURCES = ("src/plugin/archive_status.*", "src/plugin/listener_stats.*", "src/ui/dialog_text.*")
# Keys of the Japanese locale file whose texts are status lines (Archive.*, Strip.Listeners).
LOCALE = "data/locale/ja-JP.ini"
STATUS_KEY = re.compile(r"archive|listener", re.I)


def literals(source_dir):
    """String literals of src/, comment lines left out, and the Japanese texts of the locale
    file (data/locale/ja-JP.ini, escapes as written), with their file names."""
    found = []
    locale = os.path.join(source_dir, "data", "locale", "ja-JP.ini")
    with open(locale, encoding="utf-8") as f:
        for line in f:
            key, equals, value = line.strip().partition("=")
            if equals and not key.startswith("#") and len(value) >= 2 and value[0] == value[-1] == '"':
                found.append((value[1:-1], os.path.relpath(locale, source_dir)))
    for path in sorted(glob.glob(os.path.join(source_dir, "src", "**", "*.*"), recursive=True)):
        if not path.endswith((".cpp", ".h")):
            continue
        with open(path, encoding="utf-8") as f:
            for line in f:
                if line.lstrip().startswith("//"):
                    continue
                for text in LITERAL.findall(line):
                    found.append((text, os.path.relpath(path, source_dir)))
    return found


def status_texts(source_dir):
    """The Japanese pieces of the status lines, with where they come from."""
    found = []
    for pattern in STATUS_SOURCES:
        for path in sorted(glob.glob(os.path.join(source_dir, pattern))):
            with open(path, encoding="utf-8") as f:
                for line in f:
                    if line.lstrip().startswith("//"):
                        continue
                    for text in LITERAL.findall(line):
                        if JAPANESE.search(text):
                            found.append((text, os.path.relpath(path, source_dir)))
    locale = os.path.join(source_dir, LOCALE)
    if os.path.isfile(locale):
        with open(locale, encoding="utf-8-sig") as f:
            for line in f:
                key, _, value = line.partition("=")
                value = value.strip().strip('"')
                if STATUS_KEY.search(key) and JAPANESE.search(value):
                    # %1, %2 (and %s, %d and the like) stand for what the plug-in fills in.
                    for piece in re.split(r"%[0-9.]*[a-zA-Z]|%\d", value):
                        if piece.strip():
                            found.append((piece, f"{LOCALE} {key.strip()}"))
    return found


def chapter_messages(readme):
    start = readme.index(CHAPTER)
    end = NEXT_CHAPTER.search(readme, start + len(CHAPTER)).start()
    messages = []
    for line in readme[start:end].splitlines():
        text = line.strip()
        indent = len(line) - len(line.lstrip(" "))
        if indent == 2 and text and not text.startswith(("※", "（")):
            messages.append(text)
    return messages


def main(argv):
    if len(argv) != 2:
        print("usage: check_readme_messages.py SOURCE_DIR", file=sys.stderr)
        return 2
    source_dir = argv[1]
    with open(os.path.join(source_dir, "packaging", "README-ja.txt"), encoding="utf-8") as f:
        readme = f.read()
    code = literals(source_dir)
    code_texts = {text for text, _ in code}
    problems = []

    messages = chapter_messages(readme)
    if len(messages) < 10:
        problems.append(f"chapter 10 lists only {len(messages)} messages; has its layout changed?")
    for message in messages:
        wanted = re.sub(r"^HTTP \d+", "", message)
        if wanted not in code_texts:
            problems.append(f"README-ja.txt lists a message the plug-in never shows: {message}")

    flat_readme = re.sub(r"\s+", "", readme)
    for text, path in code:
        if not (JAPANESE.search(text) and text.endswith("。")):
            continue
        # Lines, and the pieces between a locale text's numbered places ("%1").
        for part in re.split(r"\\n|%\d", text):
            if re.sub(r"\s+", "", part) not in flat_readme:
                problems.append(f"{path}: README-ja.txt does not explain: {part}")

    statuses = status_texts(source_dir)
    if len(statuses) < 10:
        problems.append(f"only {len(statuses)} status texts found in {STATUS_SOURCES}; have they moved?")
    for text, where in statuses:
        for part in text.split("\\n"):
            if re.sub(r"\s+", "", part) not in flat_readme:
                problems.append(f"{where}: README-ja.txt does not describe the status text: {part}")

    for problem in problems:
        print(problem)
    if not problems:
        print(f"README-ja.txt: {len(messages)} messages of chapter 10 found in the plug-in; "
              f"every message of the plug-in explained; {len(statuses)} status texts described")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
