/*
 * Builds small PDF files in memory, so that tests control the exact objects in them. Bodies gather
 * in a PdfObjects, where an id can be reserved first and filled in later, which lets objects refer
 * to each other. buildPdf adds the catalog, page tree, font and pages after whatever the caller
 * already put in, turns page placeholders into references and then serializes everything once. An
 * id is a position in one list, so objects must keep their order from reserving to building.
 */
#include "PdfFixtures.hpp"

#include <cstdio>
#include <fstream>

namespace ltn::test {

std::string ref(int id) { return std::to_string(id) + " 0 R"; }

int PdfObjects::addStream(const std::string& data) {
    // /Length counts the data alone; the line break before endstream is not part of the stream.
    return add("<< /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream");
}

std::string PdfObjects::build(int catalog, const std::string& trailerExtra) const {
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < bodies_.size(); ++i) {
        offsets.push_back(out.size());
        out += std::to_string(i + 1) + " 0 obj\n" + bodies_[i] + "\nendobj\n";
    }
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(bodies_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char line[32];
        // A cross-reference entry is exactly 20 bytes, so a reader can compute where entry n
        // starts: ten digits, a space, five digits, a space, the letter n, then a space and a
        // newline as the two-byte line end.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        out += line;
    }
    out += "trailer\n<< /Size " + std::to_string(bodies_.size() + 1) + " /Root " + ref(catalog) + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

std::string buildPdf(const std::vector<FixturePage>& pages, const std::string& catalogExtra, PdfObjects* shared) {
    PdfObjects local;
    PdfObjects& objects = shared ? *shared : local;
    // Both ids are needed before the bodies can be written: each page names the tree as its
    // parent, and the tree lists the pages.
    const int catalog = objects.reserve();
    const int tree = objects.reserve();
    const int font = objects.add("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::vector<int> pageIds;
    for (std::size_t i = 0; i < pages.size(); ++i) pageIds.push_back(objects.reserve());
    auto withPages = [&](std::string text) {
        for (std::size_t i = pageIds.size(); i-- > 0;) {
            // Without shared objects the ids run catalog 1, tree 2, font 3 and pages from 4, so
            // "%PAGE2%" becomes "5 0 R". The closing percent sign keeps page 1 from matching
            // inside page 12.
            const std::string key = "%PAGE" + std::to_string(i + 1) + "%";
            for (std::size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), ref(pageIds[i]));
        }
        return text;
    };
    std::string kids;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const FixturePage& p = pages[i];
        const int contents = objects.addStream(p.contents);
        std::string annots;
        for (const auto& a : p.annots) annots += ref(objects.add(a)) + " ";
        std::string body = "<< /Type /Page /Parent " + ref(tree) + " /MediaBox " + p.mediaBox;
        if (!p.cropBox.empty()) body += " /CropBox " + p.cropBox;
        if (p.rotate) body += " /Rotate " + std::to_string(p.rotate);
        body += " /Resources << /Font << /F1 " + ref(font) + " >> >> /Contents " + ref(contents);
        if (!annots.empty()) body += " /Annots [" + annots + "]";
        objects.set(pageIds[i], body + " >>");
        kids += ref(pageIds[i]) + " ";
    }
    objects.set(tree, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages.size()) + " >>");
    objects.set(catalog, "<< /Type /Catalog /Pages " + ref(tree) + " " + catalogExtra + " >>");
    // Comes after the last set(), because placeholders may sit in annotations, in the catalog's
    // extra text or in the caller's own objects.
    objects.rewrite(withPages);
    return objects.build(catalog);
}

std::string plainPdf(int n) {
    std::vector<FixturePage> pages(n);
    for (int i = 0; i < n; ++i)
        pages[i].contents = "BT /F1 48 Tf 100 600 Td (Page " + std::to_string(i + 1) + ") Tj ET";
    return buildPdf(pages);
}

void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace ltn::test
