/*
 * Writes a starter web application into a folder. scaffoldApp checks the target folder and the id
 * before it touches the disk, then makes the subfolders and writes the files one after another.
 * Configuration and page come from text templates with the id and an already escaped name pasted
 * in; the script and the editor settings are fixed text, and the type declarations are copied out
 * of the GResource data linked into the host. Errors travel as text, and an empty string means
 * success.
 */
#include "AppScaffold.hpp"

#include <gio/gio.h>

#include <cctype>
#include <fstream>
#include <system_error>

#include "platform/Url.hpp"

namespace ltn {
namespace fs = std::filesystem;

namespace {

// scaffoldApp reads this folder and its plugins child in two calls, because listing a resource
// folder gives its direct children only.
constexpr const char* kScriptsResource = "/org/lanthorn/page-scripts";

// Both arguments go into the XML unchanged. The id has passed isApplicationId, so it holds nothing
// that XML would need escaped, and the name must arrive escaped.
std::string configXml(const std::string& id, const std::string& name) {
    // The raw literal is closed and reopened around each value. The quotes of the id attribute
    // belong to the literals on either side, so org.example.notes gives id="org.example.notes".
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<widget id=")" + id + R"(" version="1.0.0">
    <name>)" + name + R"(</name>
    <content src="index.html" />
    <!-- Served from app://localhost/; the host adds lanthorn.js and plugins/*.js. -->
    <preference name="scheme" value="app" />

    <!-- Services the page may use: one line each (see the README's table). -->
    <feature name="Device"><param name="ios-package" value="LTNDevice" /></feature>
    <feature name="NativeStorage"><param name="ios-package" value="NativeStorage" /></feature>
    <feature name="SQLitePlugin"><param name="ios-package" value="SQLitePlugin" /></feature>
    <feature name="LanthornHttp"><param name="ios-package" value="LanthornHttpPlugin" /></feature>
    <feature name="File"><param name="ios-package" value="LTNFile" /></feature>
</widget>
)";
}

// The name must arrive escaped, since it lands in both the title and the heading. Plain script
// tags run in document order: lanthorn.js comes before the plugins, and app.js comes last, after
// the facts list it fills is in the page.
std::string indexHtml(const std::string& name) {
    return R"(<!doctype html>
<html lang="en">
<head>
  <meta charset="utf-8">
  <meta name="viewport" content="width=device-width, initial-scale=1">
  <title>)" + name + R"(</title>
  <style>
    body { font: 15px/1.5 system-ui, sans-serif; margin: 2rem; color: #222; }
    @media (prefers-color-scheme: dark) { body { background: #1e1e1e; color: #eee; } }
    dt { font-weight: 600; }
  </style>
</head>
<body>
  <h1>)" + name + R"(</h1>
  <dl id="facts"><dt>Status</dt><dd>starting…</dd></dl>
  <script src="lanthorn.js"></script>
  <script src="plugins/device.js"></script>
  <script src="plugins/nativestorage.js"></script>
  <script src="plugins/sqlite.js"></script>
  <script src="plugins/http.js"></script>
  <script src="plugins/file.js"></script>
  <script src="app.js"></script>
</body>
</html>
)";
}

// A closing parenthesis directly followed by a double quote would end this raw literal, so the
// script keeps to single quotes and backticks. On a first start a rejected getItem becomes 0, and
// 0 + 1 stores and shows 1.
constexpr const char* kAppJs = R"(// @ts-check
// Runs once the native services are ready. `lanthorn run . --dev` shows this
// page's console in the terminal and explains any mistake in a call.
document.addEventListener('deviceready', async () => {
  const facts = document.getElementById('facts');
  const show = (label, value) => {
    const dt = document.createElement('dt');
    dt.textContent = label;
    const dd = document.createElement('dd');
    dd.textContent = String(value);
    facts.append(dt, dd);
  };
  facts.replaceChildren();

  show('Machine', `${lanthorn.device.model} (${lanthorn.device.platform} ${lanthorn.device.version})`);

  // Key-value storage survives restarts.
  const starts = ((await lanthorn.nativeStorage.getItem('starts').catch(() => 0)) || 0) + 1;
  await lanthorn.nativeStorage.setItem('starts', starts);
  show('Starts', starts);

  // SQLite in the application's Documents folder.
  const db = await lanthorn.sqlite.openDatabase({ name: 'app.db' });
  await db.executeSql('CREATE TABLE IF NOT EXISTS visits(at TEXT)');
  await db.executeSql('INSERT INTO visits VALUES(?)', [new Date().toISOString()]);
  const visits = await db.executeSql('SELECT count(*) AS n FROM visits');
  show('Visits in SQLite', visits.rows[0].n);

  // HTTP from the host (no CORS); try it with: await lanthorn.http.get('https://example.org/')
  console.log(`ready: ${lanthorn.device.model}, start ${starts}`);
});
)";

// The include patterns name the www and types folders that scaffoldApp creates, so a renamed
// folder has to be changed here too.
constexpr const char* kJsConfig = R"({
  "compilerOptions": { "checkJs": true, "target": "es2020", "lib": ["es2020", "dom"] },
  "include": ["www/**/*.js", "types/**/*.d.ts"]
}
)";

// Replaces a file that is already there. A failed open leaves the stream in a failed state, the
// insertion then does nothing, and the result is false. The parent folder must exist.
bool writeFile(const fs::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    return static_cast<bool>(out);
}

// The declarations the host was built with, into `folder`.
bool writeDeclarations(const fs::path& folder, const std::string& resourceFolder) {
    // The list is a null-terminated array owned by this function, released with g_strfreev at the
    // end.
    char** names = g_resources_enumerate_children(resourceFolder.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
    if (!names) return true;  // a host built without them: nothing to add
    bool ok = true;
    for (char** n = names; *n; ++n) {
        const std::string name = *n;
        // The length test comes first because size() - 5 is unsigned and would wrap for a shorter
        // name. "device.d.ts" has 11 characters, so the comparison starts at 6 and matches; a
        // subfolder entry such as "plugins/" is passed over.
        if (name.size() < 5 || name.compare(name.size() - 5, 5, ".d.ts") != 0) continue;
        GBytes* bytes = g_resources_lookup_data((resourceFolder + "/" + name).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
        if (!bytes) continue;
        gsize size = 0;
        // The data belongs to bytes, so it is copied into a string before the unref below.
        const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
        // writeFile stands left of && so that the remaining declarations are still written after
        // one has failed; ok stays false from then on.
        ok = writeFile(folder / name, std::string(data, size)) && ok;
        g_bytes_unref(bytes);
    }
    g_strfreev(names);
    return ok;
}

// Turns a folder name into the last part of an application id by keeping letters and digits in
// lower case: "My Notes-2" becomes "mynotes2".
std::string plainName(const std::string& folderName) {
    std::string part;
    for (char c : folderName)
        if (std::isalnum(static_cast<unsigned char>(c))) part.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // The prefix keeps the part from being empty or starting with a digit: "2048" becomes
    // "app2048", and "---" becomes "app".
    if (part.empty() || std::isdigit(static_cast<unsigned char>(part[0]))) part = "app" + part;
    return part;
}

}  // namespace

bool isApplicationId(const std::string& id) {
    std::size_t parts = 0, length = 0;
    // The added dot ends the last part, so one branch counts them all. "org.example" counts two
    // parts and passes, "notes" counts one and fails, and "org..x", "org." and an empty id all
    // meet a dot with length 0.
    for (char c : id + ".") {
        if (c == '.') {
            if (length == 0) return false;
            ++parts;
            length = 0;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') {
            ++length;
        } else {
            return false;
        }
    }
    return parts >= 2;
}

std::string scaffoldApp(const fs::path& dir, std::string id) {
    std::error_code ec;
    // A missing folder skips the other tests. An existing path must be a folder with nothing in
    // it, so no existing file is overwritten.
    if (fs::exists(dir, ec) && (!fs::is_directory(dir, ec) || !fs::is_empty(dir, ec)))
        return "'" + dir.string() + "' exists and is not an empty folder";
    // Normalising works on the text of the path, so "../notes" yields "notes" without a lookup on
    // disk.
    const std::string folderName = fs::absolute(dir, ec).lexically_normal().filename().string();
    // A given id and a derived one pass the same check below.
    if (id.empty()) id = "org.example." + plainName(folderName);
    if (!isApplicationId(id)) return "'" + id + "' is not an application id (for example org.example.notes)";
    // The name is escaped once here because both templates insert it as it is. folderName is empty
    // when the normalised path ends in a slash, as for "."; the title is then "My application" and
    // a derived id ends in "app".
    const std::string name = htmlEscape(folderName.empty() ? std::string("My application") : folderName);

    // Nothing has been written up to here, so a refused folder or id leaves the disk as it was.
    // The folders must exist before the writes below, which do not create them.
    fs::create_directories(dir / "www", ec);
    fs::create_directories(dir / "types", ec);
    if (ec) return "cannot create '" + dir.string() + "': " + ec.message();
    // The chain stops at the first failure, so later files are not attempted.
    const bool written = writeFile(dir / "config.xml", configXml(id, name)) &&
                         writeFile(dir / "www" / "index.html", indexHtml(name)) &&
                         writeFile(dir / "www" / "app.js", kAppJs) && writeFile(dir / "jsconfig.json", kJsConfig) &&
                         writeDeclarations(dir / "types", kScriptsResource) &&
                         writeDeclarations(dir / "types", std::string(kScriptsResource) + "/plugins");
    if (!written) return "cannot write the files of '" + dir.string() + "'";
    return {};
}

}  // namespace ltn
