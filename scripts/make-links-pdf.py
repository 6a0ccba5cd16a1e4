#!/usr/bin/env python3
"""Writes the small PDF the reader's end-to-end test taps links in: three
pages, each with a mail link and a link of another scheme that is not the
web's, drawn as blue text under link annotations of one kind per page:

  page 1  a visible border (/Border [0 0 2], red)
  page 2  no border entry at all (the default border), and /Border [0 0 0]
  page 3  /QuadPoints inside a wider /Rect, and a border style (/BS)
  page 4  narrow and tall, so it fills a tall window: links at its top and
          bottom edges, under the reader's toolbar and page bar

    scripts/make-links-pdf.py OUT.pdf
"""
import sys

from pdf_objects import write_pdf

PAGES = [
    [('[100 500 400 530]', 'mailto:border@example.org', '/Border [0 0 2] /C [1 0 0]'),
     ('[100 400 400 430]', 'tel:+15550100', '/Border [0 0 2] /C [1 0 0]')],
    [('[100 500 400 530]', 'mailto:plain@example.org', ''),
     ('[100 400 400 430]', 'sms:+15550101', '/Border [0 0 0]')],
    [('[60 490 440 540]', 'mailto:quad@example.org?subject=Reader%20links',
      '/QuadPoints [100 530 400 530 100 500 400 500] /Border [0 0 0]'),
     ('[100 400 400 430]', 'ftp://ftp.example.org/pub/', '/BS << /W 1 /S /U >> /C [0 0 1]')],
    [('[40 12 260 36]', 'mailto:bottom@example.org', '/Border [0 0 1]'),
     ('[40 756 260 780]', 'tel:+15550104', '/Border [0 0 1]')],
]
SIZES = {4: '[0 0 300 792]'}


def main(out):
    objects = []

    def add(body):
        objects.append(body)
        return len(objects)

    catalog = add(None)
    pages = add(None)
    font = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>')
    kids = []
    for number, links in enumerate(PAGES, 1):
        lines = [f'BT /F1 24 Tf 0 0 0 rg 40 700 Td (Links, page {number}) Tj ET']
        annots = []
        for rect, uri, extra in links:
            # The text sits in the middle of the rectangle's height (inside
            # the QuadPoints on page 3).
            x1, y1, x2, y2 = (int(v) for v in rect.strip('[]').split())
            lines.append(f'BT /F1 12 Tf 0 0 0.8 rg {max(x1, 100 if number < 4 else 0) + 6} {(y1 + y2) // 2 - 4} '
                         f'Td ({uri}) Tj ET')
            annots.append(add(f'<< /Type /Annot /Subtype /Link /Rect {rect} {extra} '
                              f'/A << /S /URI /URI ({uri}) >> >>'))
        data = '\n'.join(lines)
        contents = add(f'<< /Length {len(data)} >>\nstream\n{data}\nendstream')
        kids.append(add(f'<< /Type /Page /Parent {pages} 0 R /MediaBox {SIZES.get(number, "[0 0 612 792]")} '
                        f'/Resources << /Font << /F1 {font} 0 R >> >> /Contents {contents} 0 R '
                        f'/Annots [{" ".join(f"{a} 0 R" for a in annots)}] >>'))
    objects[pages - 1] = f'<< /Type /Pages /Kids [{" ".join(f"{k} 0 R" for k in kids)}] /Count {len(kids)} >>'
    objects[catalog - 1] = f'<< /Type /Catalog /Pages {pages} 0 R >>'

    write_pdf(out, objects, catalog)


if __name__ == '__main__':
    main(sys.argv[1])
