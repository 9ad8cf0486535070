#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md leads somewhere: the file
it names exists, and a #section it names is a heading of that file (as the
repository's web view makes the anchors: lower case, punctuation dropped,
blanks as hyphens).

    check_links.py SOURCE_DIR
"""
import pathlib
import re
import sys

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`[^`]*`")


def prose_lines(text):
    """The lines of a Markdown text outside fenced code, inline code spans
    blanked."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            continue
        if fenced:
            continue
        yield number, CODE_SPAN.sub("``", line)


def anchors(path):
    """The section anchors of a Markdown file's headings."""
    found = set()
    fenced = False
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.lstrip().startswith("```"):
            fenced = not fenced
        match = None if fenced else re.match(r"#{1,6}\s+(.*)", line)
        if match is not None:
            heading = match.group(1).strip().lower()
            found.add(re.sub(r"[^\w\- ]", "", heading).replace(" ", "-"))
    return found


def main():
    root = pathlib.Path(sys.argv[1]).resolve()
    pages = [root / "README.md"] + sorted((root / "docs").glob("*.md"))
    problems = []
    checked = 0
    for page in pages:
        for number, line in prose_lines(page.read_text(encoding="utf-8")):
            for target in LINK.findall(line):
                if re.match(r"[a-z][a-z0-9+.-]*:", target) or target.startswith("//"):
                    continue  # an address on the web: not this check's
                checked += 1
                file_part, _, section = target.partition("#")
                where = f"{page.relative_to(root)}:{number}: {target}"
                dest = (page.parent / file_part).resolve() if file_part else page
                if not dest.exists():
                    problems.append(f"{where}: no such file")
                    continue
                if root not in dest.parents and dest != root:
                    problems.append(f"{where}: outside the source tree")
                    continue
                if section and dest.suffix == ".md" and section not in anchors(dest):
                    problems.append(f"{where}: no such section in {dest.relative_to(root)}")
    for problem in problems:
        print(problem)
    print(f"{checked} relative links in {len(pages)} pages, {len(problems)} broken")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
