#!/usr/bin/env python3
"""Measures the reading decision on real text that nobody here wrote.

Takes the translations (.mo) and Chinese manual pages installed by Debian packages, in every
language the machine has, re-encodes each text into every form the tool reads (Python's codecs
are the oracle) and into the legacy charsets of its language, adds one-line texts without a line
break (Chinese phrases of two characters and more, short messages of every language), writes
them to a folder and lets pelloran-cli preview it. Each file comes out as one of:

  read right   read in the form it was written in
  refused      left alone; the reason is checked against the bytes (true or untrue)
  GBK=UTF-8    GBK bytes that are valid UTF-8 as well, refused in that reading because GBK
               cannot hold its text (valid UTF-8 is never read as GBK)
  read wrong   read in another form than it was written in (the goal is none)

Usage: tests/eval/reading_eval.py PELLORAN_CLI [--keep DIR] [--seed N] [--show N]
"""

import argparse
import collections
import glob
import gettext
import gzip
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

LOCALE = "/usr/share/locale"

# Legacy charsets of some languages: files in them must be refused, never read.
LEGACY = {
    "ru": ["koi8_r", "cp1251", "cp866"], "uk": ["koi8_u", "cp1251"], "bg": ["cp1251"],
    "el": ["iso8859_7"], "he": ["cp1255", "iso8859_8"], "ar": ["cp1256"], "fa": ["cp1256"],
    "th": ["tis_620"], "ja": ["euc_jp", "shift_jis"], "ko": ["euc_kr"], "zh_TW": ["big5"],
    "zh_HK": ["big5hkscs"], "de": ["cp1252"], "fr": ["cp1252"], "es": ["cp1252"],
    "it": ["cp1252"], "pt": ["cp1252"], "pt_BR": ["cp1252"], "nl": ["cp1252"], "sv": ["cp1252"],
    "da": ["cp1252"], "fi": ["cp1252"], "nb": ["cp1252"], "ca": ["cp1252"], "eu": ["cp1252"],
    "gl": ["cp1252"], "id": ["cp1252"], "hu": ["iso8859_2", "cp1250"],
    "pl": ["iso8859_2", "cp1250"], "cs": ["iso8859_2", "cp1250"], "sk": ["cp1250"],
    "ro": ["iso8859_16"], "hr": ["cp1250"], "sl": ["cp1250"], "tr": ["cp1254", "iso8859_9"],
    "vi": ["cp1258"], "lt": ["cp1257"], "lv": ["cp1257"], "et": ["cp1257"],
}

READ_FORMS = ["utf-8", "utf-8-sig", "utf-16le-mark", "utf-16be-mark", "utf-16le", "utf-16be",
              "utf-32le-mark", "utf-32be-mark", "utf-32le", "utf-32be", "gbk"]


def encode(text, form):
    """The bytes of `text` in one of the forms the tool reads, and the reading it should get."""
    if form == "utf-8":
        return text.encode("utf-8"), "utf-8"
    if form == "utf-8-sig":
        return b"\xef\xbb\xbf" + text.encode("utf-8"), "utf-8"
    if form == "gbk":
        return text.encode("gbk"), "gbk"
    base, _, mark = form.partition("-mark")
    codec = base.replace("utf-16", "utf_16_").replace("utf-32", "utf_32_")
    data = text.encode(codec)
    if form.endswith("-mark"):
        data = "\ufeff".encode(codec) + data
    return data, base


def mo_texts(path):
    try:
        with open(path, "rb") as f:
            catalog = gettext.GNUTranslations(f)._catalog
    except Exception:
        return []
    out = []
    for key, value in catalog.items():
        if key == "":  # the catalog's own header
            continue
        if isinstance(value, str) and value.strip() and "\0" not in value:
            out.append(value)
    return out


def gbk_holdable(text):
    try:
        text.encode("gbk")
        return True
    except UnicodeEncodeError:
        return False


def gather(rng):
    """(kind, language, text) of the evaluation set."""
    items = []
    locales = sorted(d for d in os.listdir(LOCALE) if os.path.isdir(os.path.join(LOCALE, d)))
    for loc in locales:
        mos = sorted(glob.glob(os.path.join(LOCALE, loc, "LC_MESSAGES", "*.mo")))
        if not mos:
            continue
        chinese = loc.startswith("zh")
        picked = mos if chinese else rng.sample(mos, min(3, len(mos)))
        strings = []
        for mo in picked:
            texts = mo_texts(mo)
            strings += texts
            if texts:
                # A document: a package's messages, one after another, at most ~8 KB.
                doc, size = [], 0
                for t in texts:
                    doc.append(t)
                    size += len(t)
                    if size > 8000:
                        break
                items.append(("document", loc, "\n".join(doc) + "\n"))
        # Short messages, one line, no line break at the end.
        lines = [s.strip() for s in strings if "\n" not in s.strip() and 2 <= len(s.strip()) <= 40]
        for s in rng.sample(lines, min(40 if not chinese else 300, len(lines))):
            items.append(("line", loc, s))
        if chinese:
            joined = "\n".join(strings)
            long_runs = sorted(set(re.findall(r"[\u4e00-\u9fff]{4,}", joined)))
            for s in rng.sample(long_runs, min(600, len(long_runs))):
                items.append(("phrase4+", loc, s))
            short_runs = sorted(set(re.findall(r"(?<![\u4e00-\u9fff])[\u4e00-\u9fff]{2,3}(?![\u4e00-\u9fff])", joined)))
            for s in rng.sample(short_runs, min(300, len(short_runs))):
                items.append(("phrase2-3", loc, s))
    for page in sorted(glob.glob("/usr/share/man/zh_*/man*/*.gz")):
        try:
            text = gzip.open(page).read().decode("utf-8")
        except Exception:
            continue
        items.append(("manpage", page.split("/")[4], text))
    return items


def expected_files(items):
    """(name, bytes, item, form, truth) for every file: truth is the reading the bytes are in,
    or None for a legacy charset."""
    files = []
    seen = set()
    for item in items:
        kind, loc, text = item
        forms = list(READ_FORMS)
        if kind in ("phrase4+", "phrase2-3"):
            forms = ["utf-8", "utf-16le", "utf-16be", "utf-32le", "utf-32be", "gbk"]
        for form in forms:
            if form == "gbk" and not gbk_holdable(text):
                continue
            data, truth = encode(text, form)
            files.append((data, item, form, truth))
        base = loc.split("_")[0]
        for codec in LEGACY.get(loc, LEGACY.get(base, [])):
            try:
                data = text.encode(codec)
            except UnicodeEncodeError:
                continue
            # The same bytes as a form the tool reads are not a legacy file.
            if all(b < 0x80 for b in data) or data == text.encode("utf-8"):
                continue
            if gbk_holdable(text) and data == text.encode("gbk"):
                continue
            files.append((data, item, codec, None))
    return files


CODECS = {"utf-8": "utf-8-sig", "gbk": "gbk", "utf-16le": "utf-16-le", "utf-16be": "utf-16-be",
          "utf-32le": "utf-32-le", "utf-32be": "utf-32-be"}


def decoded(data, reading):
    """The text of the bytes in a reading, a leading mark dropped."""
    try:
        text = data.decode(CODECS[reading])
    except (UnicodeDecodeError, KeyError):
        return None
    return text[1:] if text.startswith("\ufeff") else text


def classify(data, item, form, truth, record):
    """'right', 'wrong', 'refused-true', 'refused-untrue' and a word on why."""
    text = item[2]
    reading = record.get("reading")
    action = record["action"]
    if action != "unsupported":
        if decoded(data, reading) == text:
            return "right", ""
        return "wrong", f"read as {reading}"
    why = record.get("refusal")
    if why is None and "unholdable" in record:  # an earlier build, which named no other reason
        why = "unholdable"
    holdable = gbk_holdable(text) and "\0" not in text
    if why == "unholdable" and form == "gbk" and record["unholdable"]["reading"] == "utf-8":
        # GBK bytes that are valid UTF-8 too, which is never read as GBK.
        return "gbk-as-utf8", "valid UTF-8"
    if why == "unholdable":
        u = record["unholdable"]
        c = chr(int(u["code_point"][2:], 16))
        if u["byte_order_mark"] and form == "utf-8-sig":
            return "refused-true", "mark"
        ok = u["reading"] == truth and not gbk_holdable(c) and c in text
        return ("refused-true" if ok else "refused-untrue"), f"unholdable {u['code_point']} as {u['reading']}"
    if why is None:
        return "refused-untrue", "no reason"
    if why == "zero-byte":
        offset = record["place"]["offset"]
        return ("refused-true" if data[offset] == 0 else "refused-untrue"), "zero byte"
    if why == "euro-byte":
        offset = record["place"]["offset"]
        return ("refused-true" if data[offset] == 0x80 else "refused-untrue"), "euro byte"
    if why == "empty":
        return ("refused-true" if not data else "refused-untrue"), "empty"
    # Not UTF-8, UTF-16, UTF-32 or GBK text: true of a legacy charset; of a form the tool reads
    # it is untrue when the text was holdable (it should have been read) and still counted
    # untrue otherwise, for it is that form's text.
    if truth is None:
        return "refused-true", "not text"
    return "refused-untrue", "not text" + (" (holdable)" if holdable else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("cli")
    parser.add_argument("--keep")
    parser.add_argument("--seed", type=int, default=28)
    parser.add_argument("--show", type=int, default=8)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    items = gather(rng)
    files = expected_files(items)
    folder = args.keep or tempfile.mkdtemp(prefix="reading-eval-")
    os.makedirs(folder, exist_ok=True)
    names = []
    for i, (data, item, form, truth) in enumerate(files):
        name = os.path.join(folder, f"{i:06d}.txt")
        with open(name, "wb") as f:
            f.write(data)
        names.append(name)
    out = subprocess.run([args.cli, "--json", "x", "y", folder], capture_output=True)
    records = {}
    for line in out.stdout.decode("utf-8").splitlines():
        record = json.loads(line)
        if "path" in record:
            records[os.path.basename(record["path"])] = record
    tally = collections.Counter()
    by_group = collections.defaultdict(collections.Counter)
    examples = collections.defaultdict(list)
    for i, (data, item, form, truth) in enumerate(files):
        record = records[f"{i:06d}.txt"]
        outcome, note = classify(data, item, form, truth, record)
        group = f"{item[0]:9} {form if truth else 'legacy'}"
        tally[outcome] += 1
        by_group[group][outcome] += 1
        if outcome in ("wrong", "refused-untrue") and len(examples[group, outcome]) < args.show:
            examples[group, outcome].append(f"{item[1]} {form}: {item[2][:30]!r} -> {note}")
    print(f"{len(items)} texts, {len(files)} files")
    print(f"{'group':32} {'files':>6} {'right':>6} {'ref.true':>8} {'ref.untrue':>10} "
          f"{'GBK=UTF-8':>9} {'WRONG':>6}")
    for group in sorted(by_group) + ["all"]:
        c = tally if group == "all" else by_group[group]
        print(f"{group:32} {sum(c.values()):6} {c['right']:6} {c['refused-true']:8} "
              f"{c['refused-untrue']:10} {c['gbk-as-utf8']:9} {c['wrong']:6}")
    for (group, outcome), lines in sorted(examples.items()):
        print(f"\n{outcome}: {group}")
        for line in lines:
            print("  " + line)
    if not args.keep:
        shutil.rmtree(folder)


if __name__ == "__main__":
    main()
