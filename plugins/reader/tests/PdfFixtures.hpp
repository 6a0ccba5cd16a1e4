#pragma once
// Small PDFs with exact objects for the reader's tests: rotations, crop
// boxes, link annotations, name trees, outlines (cycles included).
#include <filesystem>
#include <string>
#include <vector>

namespace ltn::test {

// Objects numbered from 1 in the order they are reserved; build() writes the
// header, the objects, a correct cross-reference table and the trailer.
class PdfObjects {
public:
    int reserve() {
        bodies_.emplace_back();
        return static_cast<int>(bodies_.size());
    }
    int add(std::string body) {
        const int id = reserve();
        set(id, std::move(body));
        return id;
    }
    void set(int id, std::string body) { bodies_[id - 1] = std::move(body); }
    template <typename F>
    void rewrite(F f) {
        for (auto& body : bodies_) body = f(body);
    }
    // A content stream object.
    int addStream(const std::string& data);
    std::string build(int catalog, const std::string& trailerExtra = {}) const;

private:
    std::vector<std::string> bodies_;
};

std::string ref(int id);

struct FixturePage {
    std::string mediaBox = "[0 0 612 792]";
    std::string cropBox;  // none when empty
    int rotate = 0;
    std::string contents;  // drawing operators
    std::vector<std::string> annots;  // annotation dictionaries, in order
};

// A document of these pages; `catalogExtra` goes into the catalog. In every
// object "%PAGE1%"... become page references, so outline items and
// destinations added to `objects` beforehand can name pages.
std::string buildPdf(const std::vector<FixturePage>& pages, const std::string& catalogExtra = {},
                     PdfObjects* objects = nullptr);

// `n` plain pages, each with its number written on it.
std::string plainPdf(int n);

void writeFile(const std::filesystem::path& path, const std::string& content);

}  // namespace ltn::test
