/*
 * Checks the mail code at two levels: the first tests call the draft, URL, attachment and .eml
 * functions directly, and the EmailComposerTest cases then drive the plugin through its actions
 * and through LTNMailComposer. A temporary desktop, built before main, supplies a fake xdg-email
 * and a handler for mailto, and both scripts write what they were given to files that the tests
 * read back. That desktop is shared by the whole process, so SetUp deletes its records and points
 * PATH at it, and TearDown puts PATH back. Reading a .eml back needs GMime, so those checks are
 * compiled only when it is there.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>

#ifdef LTN_HAVE_GMIME
#include <gmime/gmime.h>
#endif

#include "bridge/LTNMailComposer.hpp"
#include "platform/Log.hpp"
#include "platform/PathConfinement.hpp"
#include "plugins/email/EmlWriter.hpp"
#include "plugins/email/MailAttachments.hpp"
#include "plugins/email/MailDraft.hpp"
#include "plugins/email/MailHandOff.hpp"
#include "plugins/email/ZECEmailComposer.hpp"
#include "support/PluginCalls.hpp"

namespace ltn {
namespace {
using namespace test;
namespace fs = std::filesystem;

// A missing file reads as an empty string, so tests that poll can call this before a script has
// written anything.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A desktop of our own for the whole process, set before GLib reads the XDG
// variables (it keeps the first answer): a mail handler that records the URLs
// it is given, and a bin/ folder for a fake xdg-email.
struct FakeDesktop {
    fs::path root;
    // emptyBin stays empty: with it as PATH, the search for xdg-email finds nothing.
    fs::path bin, emptyBin, uriLog, argvLog;

    FakeDesktop() {
        // g_mkdtemp replaces the X's in the buffer it is given, so it needs a string that can be
        // written to, not a literal.
        std::string pattern = (fs::temp_directory_path() / "ltn-email-desktop-XXXXXX").string();
        root = g_mkdtemp(pattern.data());
        bin = root / "bin";
        emptyBin = root / "empty-bin";
        uriLog = root / "uris.txt";
        argvLog = root / "argv.bin";
        fs::create_directories(bin);
        fs::create_directories(emptyBin);
        fs::create_directories(root / "data/applications");
        fs::create_directories(root / "config");
        // Appends one line per URL, so a second launch would show up as a second line. While a
        // test runs, PATH names only a fake folder, so the script keeps to what the shell has
        // built in.
        write(bin / "record-uri", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + uriLog.string() + "'\n", 0755);
        // Each argument followed by NUL, so the test sees the exact vector.
        write(bin / "xdg-email",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + argvLog.string() + "'\n", 0755);
        // Only these two schemes are declared; any other stays without a handler, which the
        // "x-nobody-handles-this" check relies on. %u is where the launcher puts the URL.
        write(root / "data/applications/lanthorn-test-mail.desktop",
              "[Desktop Entry]\nType=Application\nName=Test Mail\nExec=" + (bin / "record-uri").string() +
                  " %u\nMimeType=x-scheme-handler/mailto;x-scheme-handler/x-lanthorn-mail;\nNoDisplay=true\n",
              0644);
        // Names the test handler as the default for both schemes, so the choice does not rest on
        // the order in which applications are found.
        write(root / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/mailto=lanthorn-test-mail.desktop\n"
              "x-scheme-handler/x-lanthorn-mail=lanthorn-test-mail.desktop\n",
              0644);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        // The system folders point at paths that are never created, which hides the mail programs
        // installed on the machine running the tests.
        setenv("XDG_DATA_DIRS", (root / "no-system-data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (root / "no-system-config").c_str(), 1);
        // With this variable set, GIO would also look for mimeapps.list files named after the
        // desktop; without it the list above decides.
        unsetenv("XDG_CURRENT_DESKTOP");
        // Asking now makes GLib keep the folders set above, whatever happens to the variables
        // later.
        g_get_user_data_dir();
        g_get_user_config_dir();
        g_get_system_data_dirs();
        g_get_system_config_dirs();
    }
    // Runs at process exit, since the one instance is static. The error code keeps a failed
    // removal from throwing out of a destructor.
    ~FakeDesktop() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    static void write(const fs::path& path, const std::string& text, mode_t mode) {
        // The unnamed stream is closed at the end of this statement, so the file is complete
        // before its mode is set. A new file is not executable, and the scripts need 0755 to run.
        std::ofstream(path, std::ios::binary) << text;
        chmod(path.c_str(), mode);
    }
    // Replaces PATH instead of adding to it, so a real xdg-email on the machine cannot be found.
    void usePath(const fs::path& folder) const { setenv("PATH", folder.c_str(), 1); }
    // Splits the record at its NULs: "--utf8", NUL, "--to", NUL gives two entries. Text after the
    // last NUL is left out, so an argument still being written does not count. With no record yet
    // the result is empty.
    std::vector<std::string> recordedArgv() const {
        std::vector<std::string> args;
        const std::string text = readFile(argvLog);
        std::size_t start = 0;
        for (std::size_t end = text.find('\0'); end != std::string::npos; end = text.find('\0', start)) {
            args.push_back(text.substr(start, end - start));
            start = end + 1;
        }
        return args;
    }
};

// Built at the first call and kept until exit. The reference below makes that first call during
// static initialisation.
FakeDesktop& desktop() {
    static FakeDesktop instance;
    return instance;
}
// Before main: nothing may ask GLib for the XDG folders first.
[[maybe_unused]] const FakeDesktop& gDesktopAtStart = desktop();

MailDraft draftOf(const Value& properties) { return MailDraft::fromProperties(properties); }

// Each draft is turned into both kinds of URL. The app's URL puts recipients in "to=" after "?",
// while mailto: puts them before it. A comma between addresses stays bare but one inside an
// address becomes %2C, so the list can be split again. A line feed in the body is %0A for an app
// and %0D%0A for mailto:.
TEST(MailUrl, EveryFieldIsPercentEncoded) {
    struct Case {
        const char* what;
        Value draft;
        std::string appURL, mailtoURL;
    } cases[] = {
        {"nothing but the scheme", {{"app", "x-mail"}}, "x-mail://", "mailto:"},
        {"a scheme that has its ://", {{"app", "x-mail://compose"}, {"subject", "Hi"}}, "x-mail://compose?subject=Hi",
         "mailto:?subject=Hi"},
        {"two recipients and a spaced subject",
         {{"app", "x-mail"}, {"to", {"ann@example.org", "bob@example.org"}}, {"subject", "Hello there"}},
         "x-mail://?to=ann@example.org,bob@example.org&subject=Hello%20there",
         "mailto:ann@example.org,bob@example.org?subject=Hello%20there"},
        {"sub-delimiters in the subject and body do not split the query",
         {{"app", "x"}, {"subject", "Q&A=1+2;(ok)!$*,'"}, {"body", "a&b\nc"}},
         "x://?subject=Q%26A%3D1%2B2%3B%28ok%29%21%24%2A%2C%27&body=a%26b%0Ac",
         "mailto:?subject=Q%26A%3D1%2B2%3B%28ok%29%21%24%2A%2C%27&body=a%26b%0D%0Ac"},
        {"addresses with & ? % , survive",
         {{"app", "x"}, {"to", {"a&b@x.org", "c?d%e@x.org", "\"f,g\"@x.org"}}, {"cc", {"h@x.org"}}, {"bcc", {"i@x.org"}}},
         "x://?to=a%26b@x.org,c%3Fd%25e@x.org,%22f%2Cg%22@x.org&cc=h@x.org&bcc=i@x.org",
         "mailto:a%26b@x.org,c%3Fd%25e@x.org,%22f%2Cg%22@x.org?cc=h@x.org&bcc=i@x.org"},
        {"empty values and empty addresses are left out",
         {{"app", "x"}, {"to", {"", "a@x.org"}}, {"cc", Value::array()}, {"subject", ""}, {"body", "é"}},
         "x://?to=a@x.org&body=%C3%A9", "mailto:a@x.org?body=%C3%A9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(appURLFromDraft(draftOf(c.draft)), c.appURL);
        EXPECT_EQ(mailtoURLFromDraft(draftOf(c.draft)), c.mailtoURL);
    }
}

// A value of the wrong type counts as absent instead of being converted: 5 gives an empty app,
// "yes" does not switch HTML on, and the list keeps "a@x" while the number and the null fall out.
TEST(MailDraft, ReadsOnlyValuesOfTheRightType) {
    const MailDraft d = draftOf({{"app", 5}, {"to", {"a@x", 3, nullptr}}, {"isHtml", "yes"}, {"attachments", "x"}});
    EXPECT_EQ(d.app, "");
    EXPECT_EQ(d.to, std::vector<std::string>{"a@x"});
    EXPECT_FALSE(d.isHtml);
    EXPECT_TRUE(d.attachments.empty());
    EXPECT_FALSE(draftOf(nullptr).usesMailProgram());
    // The scheme may be written with its colon and still means the mail program.
    EXPECT_TRUE(draftOf({{"app", "mailto:"}}).usesMailProgram());
}

// A line break in an address or subject would reach the mail program as a
// header of its own, whichever road the draft takes.
TEST(MailDraft, AddressesWithLineBreaksAreLeftOutAndSubjectsStayOneLine) {
    // Each row spoils one field in one way. The NUL row passes its length, 13 + 1 + 13 = 27,
    // because a plain literal would end at the NUL.
    const struct {
        const char* field;
        Value value;
    } hostile[] = {
        {"to", {"a@example.org\r\nBcc: evil@example.org"}},
        {"cc", {"c@example.org\nX-Injected: 1"}},
        {"bcc", {"b@example.org\rX-Injected: 1"}},
        {"bcc", {std::string("n@example.org\0X-Injected: 1", 27)}},
        {"from", "me@example.org\r\nX-Injected: 1"},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.field);
        // Each CR and each LF in the subject turns into one space, so "Hi\r\n" becomes "Hi" and
        // two spaces, and the later lone LF becomes one.
        Value properties{{"app", "mailto"}, {"to", {"ok@example.org"}}, {"subject", "Hi\r\nX-Injected: 1\nz"}};
        // A bad recipient is added beside the good one; other fields are set on their own. The
        // expected recipient list is therefore the same for every row.
        if (std::string(h.field) == "to") properties["to"].push_back(h.value[0]);
        else properties[h.field] = h.value;
        const MailDraft d = draftOf(properties);
        EXPECT_EQ(d.to, std::vector<std::string>{"ok@example.org"});
        EXPECT_TRUE(d.cc.empty() && d.bcc.empty() && d.from.empty());
        EXPECT_EQ(d.droppedAddresses.size(), 1u);
        EXPECT_EQ(d.subject, "Hi  X-Injected: 1 z");
        // The bar after each argument marks where it ends, so the last check can tell that the
        // whole subject is one argument right after "--subject".
        std::string argv;
        for (const auto& a : xdgEmailArguments(d, {})) argv += a + "|";
        // The draft has no body, so neither URL has a rightful place for an encoded line break.
        // The .eml does hold real line ends, so there the check looks for a break followed by the
        // injected header name.
        const std::string roads[] = {argv, mailtoURLFromDraft(d), appURLFromDraft(d), emlFromDraft(d, {}, 0)};
        for (const auto& road : roads) {
            EXPECT_EQ(road.find("evil@"), std::string::npos) << road;
            EXPECT_EQ(road.find("%0A"), std::string::npos) << road;
            EXPECT_EQ(road.find("%0D"), std::string::npos) << road;
            EXPECT_EQ(road.find("\nX-Injected"), std::string::npos) << road;
            EXPECT_EQ(road.find("\rX-Injected"), std::string::npos) << road;
            EXPECT_EQ(road.find('\0'), std::string::npos) << road;
        }
        EXPECT_NE(argv.find("--subject|Hi  X-Injected: 1 z|"), std::string::npos) << argv;
    }
}

// The name is the last path component of the reference with NUL and line breaks taken out, and
// "attachment" when that leaves nothing, "." or "..". Names stop at 255 bytes without splitting a
// character: 254 x's and a two-byte "é" make 256, so the whole "é" goes and 254 remain.
TEST(MailAttachments, NamesAreSafeFileNames) {
    struct Case {
        std::string reference, name;
    } cases[] = {
        {"base64:note.txt//SGVsbG8=", "note.txt"},
        {"base64:../../etc/passwd//AA==", "passwd"},
        {"base64:..//AA==", "attachment"},
        {"base64:.//AA==", "attachment"},
        {"base64://AA==", "attachment"},
        {"base64:a/b/..//AA==", "attachment"},
        {std::string("base64:evil\0name\r\n.txt//AA==", 27), "evilname.txt"},
        {"base64:no-separator", "no-separator"},
        {"file:///home/u/Documents/report.pdf", "report.pdf"},
        {"res://icon", "icon"},
        {"/a/b/", "attachment"},
        {"base64:" + std::string(300, 'x') + ".txt//AA==", std::string(255, 'x')},
        {"base64:" + std::string(254, 'x') + "é//AA==", std::string(254, 'x')},
    };
    for (const auto& c : cases) {
        // Cut to 60 characters to keep the trace readable for the rows with very long names.
        SCOPED_TRACE(c.reference.substr(0, 60));
        const std::string name = attachmentBaseName(c.reference);
        EXPECT_EQ(name, c.name);
        EXPECT_TRUE(isPlainFileName(name));
    }
}

// Characters outside the standard alphabet are passed over, "-" included, and padding may be
// missing. "S-G*V!s" leaves "SGVs", four characters or three bytes: "Hel". The second text leaves
// 15 characters, 90 bits, which give the 11 whole bytes of "Hello world".
TEST(MailAttachments, Base64SkipsWhatIsOutsideTheAlphabet) {
    auto text = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    EXPECT_EQ(text(decodeBase64Leniently("SGVsbG8=")), "Hello");
    EXPECT_EQ(text(decodeBase64Leniently("SGVs\r\nbG8 gd29y bGQ")), "Hello world");
    EXPECT_EQ(text(decodeBase64Leniently("S-G*V!s")), "Hel");
    EXPECT_EQ(text(decodeBase64Leniently("")), "");
}

TEST(MailAttachments, ReferencesReadOnlyTheApplicationsFolders) {
    TempDir dir;
    const fs::path app = dir.path() / "app", docs = dir.path() / "data/Documents";
    dir.write("app/www/img/a.png", "web-image");
    dir.write("app/res/AppIcon60x60@3x.png", "icon-png");
    dir.write("app/res/logo.png", "logo-png");
    dir.write("data/Documents/report.pdf", "%PDF");
    dir.write("data/Documents/notes.txt", "notes");
    dir.write("secret/key.txt", "secret");
    // Two links that lead out of the allowed folders, one to a file and one to a directory.
    // Comparing path text alone would let both through, so they check that links are resolved.
    fs::create_symlink(dir.path() / "secret/key.txt", docs / "link.txt");
    fs::create_symlink(dir.path() / "secret", app / "www/out");
    // Plays the part of the host's file service: it accepts only paths below Documents. The
    // trailing slash in the prefix keeps out a sibling such as "Documents2" and the folder itself.
    // The cut starts one character early to keep the slash, so Documents/notes.txt is passed on as
    // "/notes.txt".
    AttachmentSources sources{app, app / "www", [docs](std::string_view text) -> std::optional<fs::path> {
                                  std::string path(text);
                                  if (path.rfind("file://", 0) == 0) path.erase(0, 7);
                                  const std::string root = docs.string() + "/";
                                  if (path.rfind(root, 0) != 0) return std::nullopt;
                                  return confinedClampedPath(docs, path.substr(root.size() - 1));
                              }};
    struct Case {
        std::string reference;
        std::optional<std::string> data;  // nothing: skipped with "File not found"
        std::string name, mime;
    } cases[] = {
        {"file://" + (docs / "report.pdf").string(), "%PDF", "report.pdf", "application/pdf"},
        {(docs / "notes.txt").string(), "notes", "notes.txt", "text/plain"},
        {"file://img/a.png", "web-image", "a.png", "image/png"},
        {"res://icon", "icon-png", "icon", "image/png"},
        {"res:logo.png", "logo-png", "logo.png", "image/png"},
        {"base64:note.txt//SGVsbG8=", "Hello", "note.txt", "text/plain"},
        {"base64:data//AAEC", std::string("\0\1\2", 3), "data", "application/octet-stream"},
        {"file://" + (dir.path() / "secret/key.txt").string(), std::nullopt, "", ""},
        {(docs / "../../secret/key.txt").string(), std::nullopt, "", ""},
        {(docs / "link.txt").string(), std::nullopt, "", ""},
        {"file://out/key.txt", std::nullopt, "", ""},
        {"file://../secret/key.txt", std::nullopt, "", ""},
        {"res://../../secret/key", std::nullopt, "", ""},
        {"res://missing", std::nullopt, "", ""},
        {"app://Documents/report.pdf", std::nullopt, "", ""},
        {"relative/notes.txt", std::nullopt, "", ""},
        {(docs / "absent.txt").string(), std::nullopt, "", ""},
        {docs.string(), std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        // A new capture for each row, so a message logged for an earlier reference cannot satisfy
        // this one.
        LogCapture log;
        const auto attachment = resolveAttachment(c.reference, sources);
        // Fatal on a mismatch, because the lines below use the attachment and the expected data
        // without asking again.
        ASSERT_EQ(attachment.has_value(), c.data.has_value());
        if (!attachment) {
            EXPECT_TRUE(log.contains(fmt(kFileNotFoundLog, c.reference)));
            continue;
        }
        EXPECT_EQ(std::string(attachment->data.begin(), attachment->data.end()), *c.data);
        EXPECT_EQ(attachment->name, c.name);
        EXPECT_EQ(attachment->mimeType, c.mime);
    }
}

// A recipient called "--attach" comes right after its own "--to" and so is read as a value; the
// empty recipient gets no "--to" at all. The subject passes unchanged with its quotes and "$(", as
// no shell reads it. The sender has no option and is missing from the vector.
TEST(MailHandOff, XdgEmailGetsEveryValueAsAnOptionArgument) {
    const MailDraft d = draftOf({{"app", "mailto"},
                                 {"to", {"ann@x.org", "--attach", ""}},
                                 {"cc", {"-c@x.org"}},
                                 {"bcc", {"b@x.org"}},
                                 {"subject", "Q&A; $(rm -rf ~)"},
                                 {"body", "line 1\nline 2"},
                                 {"from", "me@x.org"}});
    EXPECT_EQ(xdgEmailArguments(d, {"/tmp/m/a.txt", "/tmp/m/b c.pdf"}),
              (std::vector<std::string>{"--utf8", "--to", "ann@x.org", "--to", "--attach", "--cc", "-c@x.org", "--bcc",
                                        "b@x.org", "--subject", "Q&A; $(rm -rf ~)", "--body", "line 1\nline 2",
                                        "--attach", "/tmp/m/a.txt", "--attach", "/tmp/m/b c.pdf"}));
    // An empty draft still yields "--utf8", the one argument that does not depend on the draft.
    EXPECT_EQ(xdgEmailArguments(MailDraft{}, {}), std::vector<std::string>{"--utf8"});
}

TEST(MailHandOff, AttachmentFilesGoIntoAPrivateFolder) {
    TempDir dir;
    // The test does not create "tmp" itself, so this also covers a temporary folder that is
    // missing.
    const auto folder = createMailFolder(dir.path() / "tmp");
    ASSERT_TRUE(folder);
    struct stat info {};
    ASSERT_EQ(stat(folder->c_str(), &info), 0);
    // Only the owner may list or enter the folder, since it holds the contents of the mail.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // The number goes before the extension: the second "a.txt" becomes "a-2.txt" and the second
    // "a" becomes "a-2". "a" and "a.txt" are different names, so the third keeps its own. Each
    // file holds another digit, which shows below that the repeat did not overwrite the first.
    std::vector<MailAttachment> attachments{{"a.txt", "text/plain", {'1'}}, {"a.txt", "text/plain", {'2'}},
                                            {"a", "application/octet-stream", {'3'}}, {"a", "", {'4'}}};
    const auto files = writeAttachmentFiles(*folder, attachments);
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files[0].filename(), "a.txt");
    EXPECT_EQ(files[1].filename(), "a-2.txt");
    EXPECT_EQ(files[2].filename(), "a");
    EXPECT_EQ(files[3].filename(), "a-2");
    EXPECT_EQ(readFile(files[1]), "2");

    // A folder of an earlier day goes at the next one.
    const auto old = *folder;
    // 25 hours is just past the one-day limit. The time is set after the files are written,
    // because adding entries to a folder renews its modification time.
    fs::last_write_time(old, fs::file_time_type::clock::now() - std::chrono::hours(25));
    const auto next = createMailFolder(dir.path() / "tmp");
    ASSERT_TRUE(next);
    EXPECT_FALSE(fs::exists(old));
    EXPECT_TRUE(fs::exists(*next));
}

#ifdef LTN_HAVE_GMIME
// What a parser found in a message. The map holds only headers that are present, so a count of 0
// means the header is missing, and at() throws for it. The first MIME part is the body and the
// later ones are the attachments.
struct ParsedMail {
    std::map<std::string, std::string> headers;
    std::string subject, bodyType, body;
    struct Part {
        std::string name, type, data;
    };
    std::vector<Part> attachments;
};

// Writing the wrapper to a stream undoes the transfer encoding, so the result is the original
// bytes and not their base64 text. The byte array belongs to the stream, so it is copied before
// the stream is released.
std::string streamBytes(GMimeDataWrapper* wrapper) {
    GMimeStream* out = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, out);
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
    std::string data(reinterpret_cast<const char*>(bytes->data), bytes->len);
    g_object_unref(out);
    return data;
}

ParsedMail parseMail(const std::string& text) {
    // A static initialiser runs once, so GMime is set up at the first parse and not again.
    static const bool initialised = (g_mime_init(), true);
    (void)initialised;
    ParsedMail mail;
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(text.data(), text.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    GMimeMessage* message = g_mime_parser_construct_message(parser, nullptr);
    // An ASSERT returns without a value and cannot be used in a function that has a result, so the
    // failure is recorded here and the next line leaves early.
    EXPECT_TRUE(message);
    if (!message) return mail;
    // A null answer means the header is absent, and it then stays out of the map.
    for (const char* name : {"From", "To", "Cc", "Bcc", "X-Unsent", "MIME-Version", "Date"})
        if (const char* v = g_mime_object_get_header(GMIME_OBJECT(message), name)) mail.headers[name] = v;
    if (const char* s = g_mime_message_get_subject(message)) mail.subject = s;
    GMimeObject* top = g_mime_message_get_mime_part(message);
    // The writer is expected to produce a multipart even without attachments;
    // PageTextCannotAddHeaders comes here with none.
    EXPECT_TRUE(GMIME_IS_MULTIPART(top));
    GMimeMultipart* multipart = GMIME_MULTIPART(top);
    for (int i = 0; i < g_mime_multipart_get_count(multipart); ++i) {
        GMimeObject* part = g_mime_multipart_get_part(multipart, i);
        // This string is allocated for the caller and freed at the end of each round. The part and
        // its file name stay with the message and must not be freed.
        char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(part));
        const std::string data = streamBytes(g_mime_part_get_content(GMIME_PART(part)));
        if (i == 0) {
            mail.bodyType = type;
            mail.body = data;
        } else {
            const char* name = g_mime_part_get_filename(GMIME_PART(part));
            mail.attachments.push_back({name ? name : "", type, data});
        }
        g_free(type);
    }
    g_object_unref(message);
    g_object_unref(parser);
    g_object_unref(stream);
    return mail;
}

TEST(EmlWriter, AMailParserReadsEveryFieldBack) {
    Bytes binary(5000);
    // The product is cut to eight bits: i = 37 gives 259, stored as 3. As 7 is odd, the values run
    // through all 256 bytes before they repeat, so NUL, CR, LF and bytes above 127 are all in the
    // attachment.
    for (std::size_t i = 0; i < binary.size(); ++i) binary[i] = static_cast<std::uint8_t>(i * 7);
    const MailDraft d = draftOf({{"from", "Me <me@x.org>"},
                                 {"to", {"ann@x.org", "bob@x.org"}},
                                 {"cc", {"cat@x.org"}},
                                 {"bcc", {"dan@x.org"}},
                                 {"subject", "Grüße zum Geburtstag, eine ziemlich lange Betreffzeile mit Umlauten äöü"},
                                 {"body", "<p>Hallo <b>Welt</b></p>\r\n"},
                                 {"isHtml", true}});
    const std::vector<MailAttachment> attachments{{"notes.txt", "text/plain", Bytes{'h', 'i'}},
                                                  {"Übersicht.bin", "application/octet-stream", binary}};
    // A fixed time makes the Date header predictable; it is expected in UTC whatever the zone of
    // the machine.
    const std::string eml = emlFromDraft(d, attachments, 1700000000);
    // Measures each line without its CRLF and then steps over those two bytes. 998 characters is
    // the mail format's limit for a line, which the long base64 data would break if it were not
    // wrapped.
    for (std::size_t start = 0, end; (end = eml.find("\r\n", start)) != std::string::npos; start = end + 2)
        EXPECT_LE(end - start, 998u);
    // The first LF must be the second half of the first CRLF; a bare LF before it would make the
    // positions differ.
    EXPECT_EQ(eml.find('\n'), eml.find("\r\n") + 1) << "CRLF line ends";

    const ParsedMail mail = parseMail(eml);
    EXPECT_EQ(mail.headers.at("X-Unsent"), "1");
    EXPECT_EQ(mail.headers.at("MIME-Version"), "1.0");
    EXPECT_EQ(mail.headers.at("Date"), "Tue, 14 Nov 2023 22:13:20 +0000");
    EXPECT_EQ(mail.headers.at("From"), "Me <me@x.org>");
    EXPECT_EQ(mail.headers.at("Cc"), "cat@x.org");
    EXPECT_EQ(mail.headers.at("Bcc"), "dan@x.org");
    // Only searched for one address, so the spacing between the two recipients does not matter.
    EXPECT_NE(mail.headers.at("To").find("bob@x.org"), std::string::npos);
    EXPECT_EQ(mail.subject, "Grüße zum Geburtstag, eine ziemlich lange Betreffzeile mit Umlauten äöü");
    EXPECT_EQ(mail.bodyType, "text/html");
    EXPECT_EQ(mail.body, "<p>Hallo <b>Welt</b></p>\r\n");
    ASSERT_EQ(mail.attachments.size(), 2u);
    EXPECT_EQ(mail.attachments[0].name, "notes.txt");
    EXPECT_EQ(mail.attachments[0].type, "text/plain");
    EXPECT_EQ(mail.attachments[0].data, "hi");
    EXPECT_EQ(mail.attachments[1].name, "Übersicht.bin");
    // All 5000 bytes must come back unchanged through encoding and parsing.
    EXPECT_EQ(mail.attachments[1].data, std::string(binary.begin(), binary.end()));
}

// The spoiled sender and recipient are dropped whole, so neither a Reply-To nor a Bcc line can
// appear. The subject also tries a blank line, which would end the headers and start the body.
TEST(EmlWriter, PageTextCannotAddHeaders) {
    const MailDraft d = draftOf({{"to", {"a@x.org\r\nBcc: spy@evil.org"}},
                                 {"subject", "Hi\r\nX-Injected: 1\r\n\r\nbody"},
                                 {"from", "me@x.org\nReply-To: spy@evil.org"}});
    const std::string eml = emlFromDraft(d, {}, 0);
    EXPECT_EQ(eml.find("\r\nX-Injected"), std::string::npos);
    EXPECT_EQ(eml.find("\r\nReply-To"), std::string::npos);
    const ParsedMail mail = parseMail(eml);
    EXPECT_EQ(mail.headers.count("Bcc"), 0u);
    // One space for each CR and LF: two after "Hi" and four before "body", where two line breaks
    // stood.
    EXPECT_EQ(mail.subject, "Hi  X-Injected: 1    body");
}
#endif

// The feature name is what the tests call, and the value of its parameter is the class name that
// the factory must know.
constexpr const char* kConfig = R"(<widget id="org.lanthorn.emailtest" version="1.0">
    <feature name="EmailComposer"><param name="ios-package" value="ZECEmailComposer"/></feature>
</widget>)";

// The plugin on a private desktop: a fake xdg-email on PATH, or none and a
// mailto: handler that records its URL.
class EmailComposerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Kept for TearDown, because PATH belongs to the process and the tests that follow need it
        // back.
        const char* path = std::getenv("PATH");
        savedPath = path ? path : "";
        desktop().usePath(desktop().bin);
        // The records outlive a test because the desktop is shared. A leftover one would satisfy
        // the next test's wait at once, with the wrong contents.
        std::error_code ec;
        fs::remove(desktop().argvLog, ec);
        fs::remove(desktop().uriLog, ec);
        // The class has to be known to the factory before load, since the configuration refers to
        // it by name.
        app.factory.add<ZECEmailComposer>();
        app.load();
        MainLoop::runPending();
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }

    // The handler is a process of its own and the launch can end before it has written, so the
    // main loop runs until the record has text or the time is up. Each line is one URL.
    std::vector<std::string> recordedURIs() {
        EXPECT_TRUE(MainLoop::runUntil([] { return fs::exists(desktop().uriLog) && !readFile(desktop().uriLog).empty(); }, 20));
        std::vector<std::string> lines;
        std::istringstream in(readFile(desktop().uriLog));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string savedPath;
    // Declared before calls, which is built from it: members are built in this order and destroyed
    // in reverse.
    TestApp app{kConfig};
    PluginCalls calls{app};
};

// With no argument, client asks about mailto, as account does. The colon is cut off, capitals are
// lowered before the lookup, and the spaces in "not a scheme" make it no scheme at all, which is
// answered false.
TEST_F(EmailComposerTest, AnswersWhetherTheDesktopHandlesAScheme) {
    EXPECT_EQ(calls.call("EmailComposer", "account").message, true);
    EXPECT_EQ(calls.call("EmailComposer", "client").message, true);
    EXPECT_EQ(calls.call("EmailComposer", "client", {"mailto:"}).message, true);
    EXPECT_EQ(calls.call("EmailComposer", "client", {"X-Lanthorn-Mail"}).message, true);
    EXPECT_EQ(calls.call("EmailComposer", "client", {"x-nobody-handles-this"}).message, false);
    EXPECT_EQ(calls.call("EmailComposer", "client", {"not a scheme"}).message, false);
    EXPECT_EQ(calls.call("EmailComposer", "client", {42}).message, true) << "a wrong type counts as absent";
}

TEST_F(EmailComposerTest, HandsTheDraftToXdgEmailWithItsFiles) {
    app.dir.write("app/www/img/logo.png", "web-bytes");
    // The report lies in Documents and the logo in the web folder, so one draft draws on both
    // folders as well as on inline base64 data.
    const fs::path docs = app.paths->documents();
    { std::ofstream(docs / "report.txt") << "report"; }
    LogCapture log;
    // Five attachments go in and four come out: /etc/hostname lies outside the folders a page may
    // read, and is logged and skipped. Two of the others are both called "note.txt".
    Answer a = calls.call("EmailComposer", "open",
                          {{{"app", "mailto"},
                            {"to", {"ann@x.org"}},
                            {"cc", {"c@x.org"}},
                            {"subject", "Q&A"},
                            {"body", "Hi"},
                            {"from", "me@x.org"},
                            {"attachments",
                             {"base64:../note.txt//SGVsbG8=", "file://img/logo.png", (docs / "report.txt").string(),
                              "/etc/hostname", "base64:note.txt//V29ybGQ="}}}});
    EXPECT_EQ(a.status, 1);
    EXPECT_TRUE(a.message.is_null());
    EXPECT_TRUE(log.contains(fmt(kFileNotFoundLog, "/etc/hostname")));

    // No waiting is needed here: open is answered only after xdg-email has ended, so its record is
    // complete.
    const auto argv = desktop().recordedArgv();
    // "--utf8" and four options with their values make 9, and four files with an "--attach" each
    // add 8.
    ASSERT_EQ(argv.size(), 17u);
    const std::vector<std::string> head(argv.begin(), argv.begin() + 9);
    EXPECT_EQ(head, (std::vector<std::string>{"--utf8", "--to", "ann@x.org", "--cc", "c@x.org", "--subject", "Q&A",
                                              "--body", "Hi"}));
    std::vector<std::pair<std::string, std::string>> files;
    // From index 9 on, options and paths take turns, so each step reads a pair. The contents are
    // compared as well, which shows that each name went with its own bytes.
    for (std::size_t i = 9; i + 1 < argv.size(); i += 2) {
        EXPECT_EQ(argv[i], "--attach");
        files.emplace_back(fs::path(argv[i + 1]).filename().string(), readFile(argv[i + 1]));
    }
    EXPECT_EQ(files, (std::vector<std::pair<std::string, std::string>>{
                         {"note.txt", "Hello"}, {"logo.png", "web-bytes"}, {"report.txt", "report"}, {"note-2.txt", "World"}}));
    // Index 9 is the first "--attach", so 10 is the first path, and its parent is the folder made
    // for this mail.
    const fs::path folder = fs::path(argv[10]).parent_path();
    EXPECT_EQ(folder.parent_path(), app.paths->temporary());
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(fs::exists(folder / "draft.eml"));
    EXPECT_TRUE(log.contains(fmt(ZECEmailComposer::kDraftWrittenLog, (folder / "draft.eml").string())));
    // The draft names a sender, which xdg-email cannot take; that is what brings this message.
    EXPECT_TRUE(log.contains(fmt(ZECEmailComposer::kDraftFieldsLostLog, (folder / "draft.eml").string())));
#ifdef LTN_HAVE_GMIME
    const ParsedMail mail = parseMail(readFile(folder / "draft.eml"));
    EXPECT_EQ(mail.headers.at("From"), "me@x.org");
    EXPECT_EQ(mail.subject, "Q&A");
    EXPECT_EQ(mail.body, "Hi");
    ASSERT_EQ(mail.attachments.size(), 4u);
    // Inside the .eml the second note keeps its own name. The "-2" is needed only on disk, where
    // two files cannot share a name.
    EXPECT_EQ(mail.attachments[3].name, "note.txt");
    EXPECT_EQ(mail.attachments[3].data, "World");
#endif
}

TEST_F(EmailComposerTest, APluginsDraftAttachesItsFilesByPathFromAnywhere) {
    // Outside the web folder and Documents: a page could not attach this file, but a plugin's path
    // is read as it stands.
    const fs::path elsewhere = app.dir.write("elsewhere/scan-1.bin", "%PDF-bytes");
    const fs::path missing = app.dir.path() / "elsewhere/gone.pdf";
    std::shared_ptr<LTNMailComposer> composer = mailComposerOf(*app.controller);
    ASSERT_TRUE(composer);
    // Other plugins get the same instance that serves the page, not a second composer.
    EXPECT_EQ(composer, std::dynamic_pointer_cast<LTNMailComposer>(app.controller->getCommandInstance("EmailComposer")));
    LogCapture log;
    // The display name is cut to "Report.pdf", the line break in the subject becomes a space, and
    // the missing file is left out. No answer comes back, so the record is polled; it reaches
    // seven entries only once the NUL of the last path is written.
    composer->composeMail({"Q\nA", "Hi", {{elsewhere, "../Report.pdf", "application/pdf"}, {missing, "gone.pdf", ""}}});
    // --utf8, --subject S, --body B, --attach F
    ASSERT_TRUE(MainLoop::runUntil([] { return desktop().recordedArgv().size() == 7; }, 20));
    const auto argv = desktop().recordedArgv();
    EXPECT_EQ(std::vector<std::string>(argv.begin(), argv.begin() + 6),
              (std::vector<std::string>{"--utf8", "--subject", "Q A", "--body", "Hi", "--attach"}));
    EXPECT_EQ(fs::path(argv[6]).filename(), "Report.pdf");
    EXPECT_EQ(readFile(argv[6]), "%PDF-bytes");
    // The program gets a copy in the private folder and not the path the plugin gave.
    EXPECT_EQ(fs::path(argv[6]).parent_path().parent_path(), app.paths->temporary());
    EXPECT_TRUE(log.contains(fmt(kFileNotFoundLog, missing.string())));
#ifdef LTN_HAVE_GMIME
    const ParsedMail mail = parseMail(readFile(fs::path(argv[6]).parent_path() / "draft.eml"));
    ASSERT_EQ(mail.attachments.size(), 1u);
    EXPECT_EQ(mail.attachments[0].name, "Report.pdf");
    EXPECT_EQ(mail.attachments[0].type, "application/pdf");
    EXPECT_EQ(mail.attachments[0].data, "%PDF-bytes");
#endif
}

TEST_F(EmailComposerTest, AnAddressWithALineBreakIsLeftOutAndLogged) {
    LogCapture log;
    Answer a = calls.call("EmailComposer", "open",
                          {{{"app", "mailto"},
                            {"to", {"a@example.org\r\nBcc: evil@example.org", "ann@x.org"}},
                            {"subject", "Q\nA"}}});
    EXPECT_EQ(a.status, 1);
    // The log shows the break as backslash text and not as a real line end, so the message stays
    // on one line. The other recipient still goes out.
    EXPECT_TRUE(log.contains(fmt(ZECEmailComposer::kAddressDroppedLog, "a@example.org\\r\\nBcc: evil@example.org")));
    EXPECT_EQ(desktop().recordedArgv(),
              (std::vector<std::string>{"--utf8", "--to", "ann@x.org", "--subject", "Q A"}));
}

TEST_F(EmailComposerTest, WithoutXdgEmailAMailtoURLGoesToTheHandler) {
    // The plugin is already loaded, but it searches PATH at each open, so the change takes effect
    // at once.
    desktop().usePath(desktop().emptyBin);
    LogCapture log;
    Answer a = calls.call("EmailComposer", "open",
                          {{{"app", "mailto"},
                            {"to", {"a&b@x.org", "c%d@x.org"}},
                            {"subject", "Q&A?"},
                            {"body", "x=1"},
                            {"attachments", {"base64:n.txt//AA=="}}}});
    EXPECT_EQ(a.status, 1);
    EXPECT_TRUE(log.contains(ZECEmailComposer::kAttachmentsDroppedLog));
    // The attachment is gone, as a mailto: URL has no place for it. Signs that would split the URL
    // are encoded: "c%d" becomes "c%25d" and "x=1" becomes "x%3D1".
    EXPECT_EQ(recordedURIs(), std::vector<std::string>{"mailto:a%26b@x.org,c%25d@x.org?subject=Q%26A%3F&body=x%3D1"});
}

TEST_F(EmailComposerTest, AnotherAppGetsItsURL) {
    LogCapture log;
    Answer a = calls.call("EmailComposer", "open",
                          {{{"app", "x-lanthorn-mail"},
                            {"to", {"ann@x.org", "bob@x.org"}},
                            {"subject", "Hello there"},
                            {"attachments", {"base64:n.txt//AA=="}}}});
    EXPECT_EQ(a.status, 1);
    EXPECT_TRUE(log.contains(ZECEmailComposer::kAttachmentsDroppedLog));
    EXPECT_EQ(recordedURIs(), std::vector<std::string>{"x-lanthorn-mail://?to=ann@x.org,bob@x.org&subject=Hello%20there"});
    // SetUp removed this record, so a file here could only come from a run during this test.
    EXPECT_FALSE(fs::exists(desktop().argvLog)) << "xdg-email is for mailto only";
}

TEST_F(EmailComposerTest, EveryOpenIsAnsweredOnceEvenWithNothingToOpen) {
    // Three openings without a usable draft: an object with no app, plain text and no argument.
    // All are sent before the first wait, so they may overlap.
    const std::string noApp = calls.send("EmailComposer", "open", {Value::object()});
    const std::string notADraft = calls.send("EmailComposer", "open", {"text"});
    const std::string noArgs = calls.send("EmailComposer", "open");
    for (const auto& id : {noApp, notADraft, noArgs}) EXPECT_EQ(calls.wait(id).status, 1) << id;
    calls.settle();
    // The condition is never true, so the loop runs for the whole time and a second answer that
    // came late would still be counted.
    MainLoop::runUntil([] { return false; }, 0.3);
    for (const auto& id : {noApp, notADraft, noArgs}) {
        const auto order = calls.answerOrder();
        EXPECT_EQ(std::count(order.begin(), order.end(), id), 1) << id;
    }
}

}  // namespace
}  // namespace ltn
