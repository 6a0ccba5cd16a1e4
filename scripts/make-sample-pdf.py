#!/usr/bin/env python3
"""Writes the small PDF the reader's showcase section and end-to-end test open:
12 pages with a heading and body text each, an outline of chapters and
sections, a link to page 5, a web link and a mail link on page 1.

    scripts/make-sample-pdf.py OUT.pdf
"""
import sys

from pdf_objects import write_pdf

COLOURS = [(0.85, 0.33, 0.1), (0.13, 0.47, 0.71), (0.2, 0.63, 0.17), (0.58, 0.4, 0.74)]


def esc(text):
    return text.replace('\\', '\\\\').replace('(', '\\(').replace(')', '\\)')


def main(out):
    objects = []

    def reserve():
        objects.append(None)
        return len(objects)

    def put(n, body):
        objects[n - 1] = body

    catalog, pages_id, font, outlines = reserve(), reserve(), reserve(), reserve()
    put(font, '<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>')
    n_pages = 12
    page_ids = [reserve() for _ in range(n_pages)]
    for i, pid in enumerate(page_ids):
        r, g, b = COLOURS[(i // 3) % len(COLOURS)]
        chapter = i // 3 + 1
        lines = [
            f'{r} {g} {b} rg 0 712 612 80 re f',
            f'BT /F1 36 Tf 1 1 1 rg 48 740 Td ({esc(f"Chapter {chapter}")}) Tj ET',
            f'BT /F1 120 Tf 0.9 0.9 0.9 rg 200 300 Td ({i + 1}) Tj ET',
            f'BT /F1 14 Tf 0 0 0 rg 48 660 Td (Page {i + 1} of {n_pages} of the Lanthorn reader sample.) Tj ET',
        ]
        for k in range(10):
            lines.append(f'BT /F1 11 Tf 0.25 0.25 0.25 rg 48 {620 - 18 * k} Td '
                         f'(Line {k + 1}: the quick brown fox jumps over the lazy dog, page {i + 1}.) Tj ET')
        annots = ''
        if i == 0:
            lines += [
                '0 0 0.8 rg BT /F1 14 Tf 48 200 Td (Go to page 5) Tj ET',
                '0 0 0.8 rg BT /F1 14 Tf 48 170 Td (Visit https://example.org/) Tj ET',
                '0 0 0.8 rg BT /F1 14 Tf 48 140 Td (Write to reader@example.org) Tj ET',
            ]
            links = [
                ('[44 194 160 214]', f'/Dest [{page_ids[4]} 0 R /Fit]'),
                ('[44 164 240 184]', '/A << /S /URI /URI (https://example.org/) >>'),
                ('[44 134 260 154]', '/A << /S /URI /URI (mailto:reader@example.org) >>'),
            ]
            ids = []
            for rect, action in links:
                a = reserve()
                put(a, f'<< /Type /Annot /Subtype /Link /Rect {rect} /Border [0 0 0] {action} >>')
                ids.append(f'{a} 0 R')
            annots = ' /Annots [' + ' '.join(ids) + ']'
        data = '\n'.join(lines)
        contents = reserve()
        put(contents, f'<< /Length {len(data)} >>\nstream\n{data}\nendstream')
        put(pid, f'<< /Type /Page /Parent {pages_id} 0 R /MediaBox [0 0 612 792] '
                 f'/Resources << /Font << /F1 {font} 0 R >> >> /Contents {contents} 0 R{annots} >>')
    put(pages_id, f'<< /Type /Pages /Kids [{" ".join(f"{p} 0 R" for p in page_ids)}] /Count {n_pages} >>')

    chapters = [reserve() for _ in range(4)]
    for c, cid in enumerate(chapters):
        first_page = c * 3
        sections = [reserve() for _ in range(2)]
        for s, sid in enumerate(sections):
            links = []
            if s == 0:
                links.append(f'/Next {sections[1]} 0 R')
            else:
                links.append(f'/Prev {sections[0]} 0 R')
            put(sid, f'<< /Title (Section {c + 1}.{s + 1}) /Parent {cid} 0 R {" ".join(links)} '
                     f'/Dest [{page_ids[first_page + s + 1]} 0 R /Fit] >>')
        sib = []
        if c > 0:
            sib.append(f'/Prev {chapters[c - 1]} 0 R')
        if c < len(chapters) - 1:
            sib.append(f'/Next {chapters[c + 1]} 0 R')
        put(cid, f'<< /Title (Chapter {c + 1}) /Parent {outlines} 0 R {" ".join(sib)} /First {sections[0]} 0 R '
                 f'/Last {sections[1]} 0 R /Count 2 /Dest [{page_ids[first_page]} 0 R /Fit] >>')
    put(outlines, f'<< /Type /Outlines /First {chapters[0]} 0 R /Last {chapters[-1]} 0 R /Count 4 >>')
    put(catalog, f'<< /Type /Catalog /Pages {pages_id} 0 R /Outlines {outlines} 0 R /PageMode /UseOutlines >>')

    write_pdf(out, objects, catalog)


if __name__ == '__main__':
    main(sys.argv[1])
