"""Writes a PDF file from its numbered objects, with the cross-reference
table and trailer the small fixture makers need."""


def write_pdf(out, objects, catalog):
    """objects: object bodies, object n at index n - 1; catalog: its number."""
    out_bytes = bytearray(b'%PDF-1.4\n%\xe2\xe3\xcf\xd3\n')
    offsets = []
    for n, body in enumerate(objects, 1):
        offsets.append(len(out_bytes))
        out_bytes += f'{n} 0 obj\n{body}\nendobj\n'.encode('latin-1')
    xref = len(out_bytes)
    out_bytes += f'xref\n0 {len(objects) + 1}\n0000000000 65535 f \n'.encode()
    for off in offsets:
        out_bytes += f'{off:010d} 00000 n \n'.encode()
    out_bytes += f'trailer\n<< /Size {len(objects) + 1} /Root {catalog} 0 R >>\nstartxref\n{xref}\n%%EOF\n'.encode()
    with open(out, 'wb') as f:
        f.write(out_bytes)
