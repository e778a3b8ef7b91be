/*
 * Tests the parts beneath the web client without a server: the search record, the JSON reader,
 * file naming, the mapping of addresses to local files, the rules for web addresses and the stored
 * token. The reader tests build texts of a chosen size or depth with small generators, some from
 * the reader's own limits, and check both the result and that a refused text leaves the tree as it
 * was. Web roots, settings and token are state shared by the whole process, so tests that change
 * them put back closed roots or clear the token at their end.
 */
#include "core/FileNaming.h"
#include "core/SharedConstants.h"
#include "online/DownloadPaths.h"
#include "online/JsonToJuceReader.h"
#include "online/SearchParameters.h"
#include "online/WebApiSettings.h"
#include "support/TestHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace
{
// The tree comes back even when the text was refused, so a test about refusal has to pass ok; left
// null, the outcome is dropped.
juce::ValueTree read (const juce::String& text, bool* ok = nullptr)
{
    juce::ValueTree tree ("response");
    JsonToJuceReader reader;
    const auto parsed = reader.ReadJsonSynchronous (text, tree);
    if (ok != nullptr)
        *ok = parsed;
    return tree;
}

juce::StringArray propertyNames (const juce::ValueTree& tree)
{
    juce::StringArray names;
    for (int i = 0; i < tree.getNumProperties(); ++i)
        names.add (tree.getPropertyName (i).toString());
    return names;
}
} // namespace

TEST (SearchParameters, ResetAndCopyCarryEveryField)
{
    SearchParameters changed;
    changed.search = "bass";
    changed.artistId = 5;
    changed.type = "loop";
    changed.bpmLow = 90.0f;
    changed.ownedOnly = true;
    changed.page = 3;
    changed.searchType = presetPacksOnly;

    SearchParameters assigned;
    // Assigned to an existing object, since a declaration with = would run the copy constructor
    // instead. The two members checked by name guard against an == that leaves a member out and so
    // agrees too easily.
    assigned = changed;
    EXPECT_EQ (assigned, changed);
    EXPECT_EQ (assigned.artistId, 5);
    EXPECT_EQ (assigned.type, "loop");

    changed.reset();
    EXPECT_EQ (changed, SearchParameters());
    EXPECT_EQ (changed.page, 1);
    EXPECT_EQ (changed.pages, 1);
    EXPECT_EQ (changed.packId, -1);
    EXPECT_FLOAT_EQ (changed.auxHigh, 100.0f);
}

TEST (JsonToJuceReader, MembersComeInReverseOrderWithTypesKept)
{
    const auto tree = read (R"({"a":1,"b":2,"c":3})");
    EXPECT_EQ (propertyNames (tree), juce::StringArray ({"c", "b", "a"}));

    // Scalars become properties and nested values become children, both with the last member
    // first: presets, tags and owner in the text come back as owner, tags, presets.
    const auto record = read (R"({"id":5,"title":"Lead","presets":[{"preset_name":"x"},{"preset_name":"y"}],)"
                              R"("tags":["warm",7,true,null],"owner":{"id":9},"none":null,"big":5000000000,"f":1.5})");
    EXPECT_TRUE (record.getProperty ("id").isInt());
    // 5000000000 is beyond the 32-bit limit of 2147483647, so it must be held in 64 bits.
    EXPECT_TRUE (record.getProperty ("big").isInt64());
    EXPECT_TRUE (record.getProperty ("f").isDouble());
    // A missing property reads as void too, so hasProperty is what proves that a null member is
    // kept.
    EXPECT_TRUE (record.hasProperty ("none"));
    EXPECT_TRUE (record.getProperty ("none").isVoid());
    ASSERT_EQ (record.getNumChildren(), 3);
    EXPECT_EQ (record.getChild (0).getType().toString(), "owner");
    EXPECT_EQ (record.getChild (1).getType().toString(), "tags");
    EXPECT_EQ (record.getChild (2).getType().toString(), "presets");

    // Array elements are treated differently from members: they are named by index, keep their
    // order and turn into text, so 7 is "7", true is "1" and null is empty.
    const auto tags = record.getChild (1);
    EXPECT_TRUE (tags.getProperty ("1").isString());
    EXPECT_EQ (tags.getProperty ("1").toString(), "7");
    EXPECT_EQ (tags.getProperty ("2").toString(), "1");
    EXPECT_EQ (tags.getProperty ("3").toString(), "");
    EXPECT_EQ (record.getChild (2).getNumChildren(), 2);
    EXPECT_EQ (record.getChild (2).getChild (1).getProperty ("preset_name").toString(), "y");
}

TEST (JsonToJuceReader, AcceptsBlankAndRefusesWhatIsNotAnObjectOrArray)
{
    struct Case
    {
        const char* text;
        bool parses;
    };
    const Case cases[] = {{"", true},         {"   \n", true},    {"hello", false}, {"42", false},
                          {"{\"a\":", false}, {"[[1],[]]", true}, {"{}", true},     {"<html>", false}};

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("response");
        // Gives a refused text something to spoil: if the reader cleared or half filled the tree,
        // the property list below would no longer be just "before".
        tree.setProperty ("before", 1, nullptr);
        JsonToJuceReader reader;
        EXPECT_EQ (reader.ReadJsonSynchronous (c.text, tree), c.parses) << c.text;
        if (!c.parses)
        {
            EXPECT_EQ (propertyNames (tree), juce::StringArray ({"before"})) << c.text;
        }
    }

    const auto nested = read ("[[1],[]]");
    ASSERT_EQ (nested.getNumChildren(), 2);
    EXPECT_EQ (nested.getChild (0).getType().toString(), "array");
    EXPECT_EQ (nested.getChild (0).getProperty ("0").toString(), "1");
    EXPECT_EQ (nested.getChild (1).getNumProperties() + nested.getChild (1).getNumChildren(), 0);
}

TEST (JsonToJuceReader, RefusesNestingBeyondItsLimitWithoutRecursing)
{
    // For a depth of 2 this gives "[[]]". The calls below take the limit itself, which is
    // accepted, one level more, which is not, and 100000 levels, which would exhaust the stack of
    // a parser that went down recursively.
    const auto nest = [] (int depth)
    { return juce::String::repeatedString ("[", depth) + juce::String::repeatedString ("]", depth); };

    bool ok = false;
    read (nest (JsonToJuceReader::maxDepth), &ok);
    EXPECT_TRUE (ok);

    const auto tooDeep = read (nest (JsonToJuceReader::maxDepth + 1), &ok);
    EXPECT_FALSE (ok);
    EXPECT_EQ (tooDeep.getNumChildren(), 0);

    read (nest (100000), &ok);
    EXPECT_FALSE (ok);

    // Brackets inside strings are text, not nesting.
    read (R"({"a":")" + juce::String::repeatedString ("[", 500) + R"("})", &ok);
    EXPECT_TRUE (ok);
}

namespace
{
/** Texts whose brackets say one depth while the framework's parser reads another, each nesting n levels where
    the parser recurses: its strings in single quotes, escapes inside them, a double quote inside them, and
    characters that the parser reads as the digit of a negative number. */
std::vector<std::pair<const char*, juce::String>> misleadingTexts (int n)
{
    // extra has ten more closers than open has openers. With n at 60000, a count that included
    // quoted brackets would go from 1 down to -60009, climb to -9 over the real openers, and never
    // see a depth above 1.
    const auto open = juce::String::repeatedString ("[", n), close = juce::String::repeatedString ("]", n);
    const auto extra = juce::String::repeatedString ("]", n + 10);
    // The third and the last form mislead in another way: a scanner that takes the double quote
    // for the start of a string skips the nest, up to the next quote or the end of the text, and
    // again sees a depth of 1.
    return {{"closers in a single-quoted string", "['" + extra + "'," + open + close + "]"},
            {"an escaped single quote", "['a\\'" + extra + "'," + open + close + "]"},
            {"a double quote in a single-quoted string", "['\"'," + open + close + "]"},
            {"closers read as digits", "[" + juce::String::repeatedString ("-],", n + 10) + open + close + "]"},
            {"a quote read as a digit", "[- \", " + open + close + "\"]"}};
}
} // namespace

TEST (JsonToJuceReader, TextsThatHideTheirNestingAreRefusedWithoutRecursing)
{
    // About 180 KB each: deep enough to end the process if the parser ever recursed through them.
    for (const auto& [name, text] : misleadingTexts (60000))
    {
        bool ok = true;
        const auto tree = read (text, &ok);
        EXPECT_FALSE (ok) << name;
        EXPECT_EQ (tree.getNumChildren() + tree.getNumProperties(), 0) << name;
    }

    // The same forms, shallow, are read as the parser reads them.
    const std::pair<const char*, int> shallow[] = {{R"(['a]]', "b[[", 'c\'[', '"'])", 4},
                                                   {R"([- 5, -6.5e-1, {"k": '}'}])", 3}};
    for (const auto& [text, elements] : shallow)
    {
        bool ok = false;
        const auto tree = read (text, &ok);
        EXPECT_TRUE (ok) << text;
        // Strings and numbers in an array count as properties and an object as a child, so the
        // second text has two of one and one of the other, 3 together.
        EXPECT_EQ (tree.getNumChildren() + tree.getNumProperties(), elements) << text;
    }
    EXPECT_EQ (read (R"(['a]]', "b[[", 'c\'[', '"'])").getProperty ("2").toString(), "c'[");
    EXPECT_DOUBLE_EQ ((double) read ("[- 5, -6.5e-1]").getProperty ("1"), -0.65);
    EXPECT_EQ ((int) read ("[- 5, -6.5e-1]").getProperty ("0"), -5);
}

namespace
{
/** A JSON array of n elements, element (i) each. */
juce::String jsonArray (int n, const std::function<juce::String (int)>& element)
{
    juce::MemoryOutputStream out;
    out << "[";
    for (int i = 0; i < n; ++i)
        out << (i == 0 ? "" : ",") << element (i);
    out << "]";
    return out.toString();
}

/** A JSON object of n members, named name (i) and holding i. */
juce::String jsonObject (int n, const std::function<juce::String (int)>& name)
{
    juce::MemoryOutputStream out;
    out << "{";
    // For two members named by "m" and the index this gives {"m0":0,"m1":1}. Names are not
    // escaped, so they must not contain quotes or backslashes.
    for (int i = 0; i < n; ++i)
        out << (i == 0 ? "\"" : ",\"") << name (i) << "\":" << i;
    out << "}";
    return out.toString();
}

juce::String record (int i) { return "{\"id\":" + juce::String (i) + "}"; }

/** The most properties one node may have: n of them cost n (n - 1) / 2 steps. */
int widestNode()
{
    int n = 1;
    // Asks whether one more property would still fit. With a limit of 10 steps, n climbs from 1 to
    // 5, as 1, 3, 6 and 10 steps fit, and stops there because 6 properties would take 15. The cast
    // comes before the product, which could exceed an int.
    while ((juce::int64) (n + 1) * n / 2 <= JsonToJuceReader::maxPropertySteps)
        ++n;
    return n;
}
} // namespace

TEST (JsonToJuceReader, WideRepliesAreReadWholeInTheirShape)
{
    // As many records as a reply may hold (each is a child and its property).
    const int records = JsonToJuceReader::maxEntries / 2;
    bool ok = false;
    const auto list = read (jsonArray (records, record), &ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (list.getNumChildren(), records);
    for (const int i : {0, 1, records / 2, records - 1})
    {
        EXPECT_EQ (list.getChild (i).getType().toString(), "object");
        EXPECT_EQ ((int) list.getChild (i).getProperty ("id"), i);
    }

    // The widest node of scalars: text properties named by their index.
    const int scalars = widestNode();
    // Values are three times their index, so an index stored as the value, or an element off by
    // one, would show.
    const auto values = read (jsonArray (scalars, [] (int i) { return juce::String (3 * i); }), &ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (values.getNumProperties(), scalars);
    for (const int i : {0, scalars / 2, scalars - 1})
    {
        EXPECT_EQ (values.getProperty (juce::String (i)), juce::var (juce::String (3 * i)));
    }

    // An object of as many different names as a reply may use: every member, the last first.
    const int members = JsonToJuceReader::maxNames;
    const auto object = read (jsonObject (members, [] (int i) { return "m" + juce::String (i); }), &ok);
    ASSERT_TRUE (ok);
    ASSERT_EQ (object.getNumProperties(), members);
    EXPECT_EQ (object.getPropertyName (0).toString(), "m" + juce::String (members - 1));
    EXPECT_EQ (object.getPropertyName (members - 1).toString(), "m0");
    EXPECT_EQ ((int) object.getProperty ("m17"), 17);
}

TEST (JsonToJuceReader, RepliesPastALimitAreRefusedWhole)
{
    const auto one = [] (int) { return juce::String ("1"); };
    const auto empty = [] (int) { return juce::String ("{}"); };
    const auto named = [] (int i) { return "{\"n" + juce::String (i) + "\":1}"; };
    const auto key = [] (int i) { return "k" + juce::String (i); };
    const auto sameKey = [] (int) { return juce::String ("k"); };
    const int widest = widestNode();

    // An empty record counts as one entry, so maxEntries of them fit, where the records of the
    // previous test count two. The steps add up over the nodes of a reply: 1,000 scalars cost 1000
    // * 999 / 2 = 499,500, a hundred such nodes 49,950,000, which is accepted, and one more brings
    // 50,449,500, which is not. The text of n ones takes 2n + 1 bytes, so 8 * 1024 * 1024 - 1 of
    // them make 16,777,215 bytes.
    const struct
    {
        const char* name;
        juce::String text;
        bool read;
    } cases[] = {
        {"one scalar more than the widest node", jsonArray (widest + 1, one), false},
        {"one member more than the widest node, under one name", jsonObject (widest + 1, sameKey), false},
        {"the widest node's members, under one name", jsonObject (widest, sameKey), true},
        {"as many empty records as a reply may hold", jsonArray (JsonToJuceReader::maxEntries, empty), true},
        {"one empty record more", jsonArray (JsonToJuceReader::maxEntries + 1, empty), false},
        {"one member name more than a reply may use", jsonArray (JsonToJuceReader::maxNames + 1, named), false},
        {"an array of 300,000 scalars", jsonArray (300000, one), false},
        {"an object of 100,000 keys", jsonObject (100000, key), false},
        {"16 MB of scalars", jsonArray (8 * 1024 * 1024 - 1, one), false},
        {"a hundred nodes of 1,000 scalars", jsonArray (100, [&] (int) { return jsonArray (1000, one); }), true},
        {"a hundred and one", jsonArray (101, [&] (int) { return jsonArray (1000, one); }), false},
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree ("response");
        tree.setProperty ("before", 1, nullptr);
        JsonToJuceReader reader;
        EXPECT_EQ (reader.ReadJsonSynchronous (c.text, tree), c.read) << c.name;
        // Running into a limit must not be reported as a stop, so that a caller can tell the two
        // apart.
        EXPECT_FALSE (reader.wasStopped()) << c.name;
        if (c.read)
        {
            // For the row with one repeated name this also requires that members of equal name are
            // not folded into a single property.
            EXPECT_GT (tree.getNumChildren() + tree.getNumProperties(), 1) << c.name;
        }
        else
        {
            EXPECT_EQ (propertyNames (tree), juce::StringArray ({"before"})) << c.name;
            EXPECT_EQ (tree.getNumChildren(), 0) << c.name;
        }
    }
}

TEST (JsonToJuceReader, AReadingAskedToStopEndsAndLeavesTheTreeAsItWas)
{
    const int records = 100000;
    const auto text = jsonArray (records, record);

    // Asked by its owner once the conversion is well under way.
    {
        juce::ValueTree tree ("response");
        tree.setProperty ("before", 1, nullptr);
        tree.appendChild (juce::ValueTree ("kept"), nullptr);
        JsonToJuceReader reader;
        // Looks at the tree while it is being filled, so it first holds once there are more than
        // 25000 children. The records added by then must be taken out again, while "before" and
        // "kept", which were there first, stay.
        reader.shouldStop = [&tree] { return tree.getNumChildren() > records / 4; };
        EXPECT_FALSE (reader.ReadJsonSynchronous (text, tree));
        EXPECT_TRUE (reader.wasStopped());
        EXPECT_EQ (propertyNames (tree), juce::StringArray ({"before"}));
        ASSERT_EQ (tree.getNumChildren(), 1);
        EXPECT_EQ (tree.getChild (0).getType().toString(), "kept");
    }

    // On a thread that has been asked to exit.
    struct Reading : juce::Thread
    {
        explicit Reading (const juce::String& textToRead)
            : juce::Thread ("reading")
            , text (textToRead)
        {
        }
        void run() override
        {
            // Set by the thread itself before reading starts, so the result does not depend on
            // timing. No shouldStop is given: the reader has to notice the exit request of the
            // thread it runs on.
            signalThreadShouldExit();
            JsonToJuceReader reader;
            juce::ValueTree tree ("response");
            parsed = reader.ReadJsonSynchronous (text, tree);
            stopped = reader.wasStopped();
            entries = tree.getNumChildren() + tree.getNumProperties();
        }
        juce::String text;
        bool parsed = true, stopped = false;
        int entries = -1;
    } reading (text);
    reading.startThread();
    // The results are plain members, so they must not be read before the thread has ended. The
    // limit of 60 seconds keeps a hang from blocking the run.
    ASSERT_TRUE (reading.waitForThreadToExit (60000));
    EXPECT_FALSE (reading.parsed);
    EXPECT_TRUE (reading.stopped);
    EXPECT_EQ (reading.entries, 0);

    // Not asked, the same text is read whole.
    EXPECT_EQ (read (text).getNumChildren(), records);
}

TEST (FileNaming, ProperNamesAndCleanPaths)
{
    // Underscores become spaces and words get capitals; a capital after a small letter starts a
    // new word, while a run of capitals such as "ABC" stays whole. Repeated spaces shrink to one
    // and a trailing one goes, but a leading underscore leaves a space.
    const std::pair<const char*, const char*> names[] = {
        {"my_preset", "My Preset"}, {"MyPreset", "My Preset"}, {"ABC", "ABC"}, {"bass  lead", "Bass Lead"},
        {"lead_", "Lead"},          {"_bass", " Bass"},        {"", ""}};
    for (const auto& [in, out] : names)
    {
        EXPECT_EQ (toProperName (in), juce::String (out)) << in;
    }

    EXPECT_EQ (cleanFilePath ("C:\\Users\\me\\a.fx"), "/Users/me/a.fx");
    EXPECT_EQ (cleanFilePath ("D:\\x"), "D:/x");
    EXPECT_EQ (cleanFilePath ("/a/b"), "/a/b");
}

TEST (DownloadPaths, MapsAddressesAndRefusesThoseThatLeaveTheirFolder)
{
    WebApiSettings::setRoots ("https://api.example.test/API/", "https://example.test/");

    const auto preset = getLocalFileForDownload (juce::URL ("https://api.example.test/API/presets/download_preset/")
                                                     .withParameter ("preset_name", "Deep Bass")
                                                     .withParameter ("product_name", "Cantrel"));
    // By the rule of the preset downloads: an address names no pack, so a preset not here yet goes to "User".
    EXPECT_EQ (preset, presetDir().getChildFile ("Cantrel/User/Deep Bass.fx"));

    EXPECT_EQ (getLocalFileForDownload (juce::URL ("https://example.test/API/Media/5462/my_loop.wav")),
               downloadDirectory().getChildFile ("API/Media/1/my loop.wav"));

    // Parent folders appear plainly, with encoded dots, with encoded slashes and with encoded
    // backslashes, so a check of the undecoded text would not be enough. Two more addresses lead
    // to an absolute path and to no file name at all.
    const char* refused[] = {
        "https://example.test/API/Media/../../../etc/passwd", "https://example.test/API/Media/%2e%2e%2f%2e%2e%2fx.wav",
        "https://example.test/API/Media/%2e%2e/x.wav",        "https://example.test//etc/passwd",
        "https://example.test/API/Media/a%5C..%5C..%5Cx.wav", "https://example.test/"};
    for (const auto* address : refused)
    {
        EXPECT_EQ (getLocalFileForDownload (juce::URL (address)), juce::File()) << address;
    }

    // The product becomes a folder name, so it must be one nonempty name without separators.
    for (const auto* product : {"..", "a/b", ""})
    {
        EXPECT_EQ (getLocalFileForDownload (juce::URL ("https://api.example.test/API/presets/download_preset/")
                                                .withParameter ("preset_name", "x")
                                                .withParameter ("product_name", product)),
                   juce::File())
            << product;
    }

    EXPECT_EQ (getLocalFileForDownload (juce::URL ("https://api.example.test/API/presets/download_preset/")
                                            .withParameter ("preset_name", "../../evil")
                                            .withParameter ("product_name", "Cantrel")),
               juce::File());
    cantrel::test::useClosedWebRoots();
}

TEST (WebApiSettings, UserInformationIsRefusedAndSchemeHostAndPortAreComparedInFull)
{
    WebApiSettings::setRoots ("http://127.0.0.1:1/API/", "https://example.test/");
    WebIdentity::setToken ("secret-token");

    const struct
    {
        const char* address;
        // safe is about the transport, allowed about a match with one of the two roots, token
        // about whether the header is given out. In the table each needs the one before it:
        // addresses under the site root are allowed but get no token.
        bool safe, allowed, token;
    } cases[] = {{"http://127.0.0.1:1/API/presets/get_preset/", true, true, true},
                 {"HTTP://127.0.0.1:1/API/x", true, true, true},
                 {"http://127.0.0.1:1@192.0.2.2:18081/API/presets/get_preset/", false, false, false},
                 {"http://127.0.0.1:1@127.0.0.1:1/API/x", false, false, false},
                 {"http://ann:pw@127.0.0.1:1/API/x", false, false, false},
                 {"http://127.0.0.1:2/API/x", true, false, false},
                 {"http://127.0.0.1/API/x", true, false, false},
                 {"https://127.0.0.1:1/API/x", true, false, false},
                 {"http://127.0.0.1:01/API/x", true, true, true},
                 {"http://127.0.0.1:/API/x", false, false, false},
                 {"http://127.0.0.1:65537/API/x", false, false, false},
                 {"http://[::1]:1/API/x", true, false, false},
                 {"https://example.test/API/Media/a.wav", true, true, false},
                 {"https://Example.Test:443/a.wav", true, true, false},
                 {"https://example.test:444/a.wav", true, false, false},
                 {"https://example.test@elsewhere.test/a.wav", false, false, false},
                 {"https://elsewhere.test\\@example.test/a.wav", false, false, false},
                 {"https://example.test%2F@elsewhere.test/a.wav", false, false, false},
                 {"https:///elsewhere.test/a.wav", false, false, false}};
    // Some rows turn on the port. 01 is read as 1 and matches. 65537 is above the highest port,
    // 65535; cut to 16 bits it would become 1 and match the root. A missing port means the
    // scheme's default, so plain http without one is port 80 and differs from port 1, while 443
    // equals the https site root. Text before an @ is user information and the real host follows
    // it, so such rows are refused whatever stands in front.
    for (const auto& c : cases)
    {
        const juce::URL url (c.address);
        EXPECT_EQ (WebApiSettings::isSafeTransport (url), c.safe) << c.address;
        EXPECT_EQ (WebApiSettings::isAllowedLink (url), c.allowed) << c.address;
        EXPECT_EQ (WebIdentity::authorisationHeaderFor (url).isNotEmpty(), c.token) << c.address;
    }

    WebIdentity::clearToken();
    cantrel::test::useClosedWebRoots();
}

TEST (WebIdentity, TheSessionFileIsNeverReadableByOthersAndIsReplacedWhole)
{
    // With the usual mask, a file created without a mode of its own would be readable by everyone.
    const auto oldMask = ::umask (022);
    const auto folder = appDir();
    const auto session = folder.getChildFile ("session");
    // A session file left from before could bring its own permissions; the check below needs one
    // that setToken created.
    WebIdentity::clearToken();

    // The two tokens differ in length, 1000 against 33554432 characters, so the size of the file
    // tells which of them it holds. Any other size seen by the watcher would be a half-written
    // file.
    const auto oldToken = juce::String::repeatedString ("a", 1000);
    WebIdentity::setToken (oldToken);
    struct stat st
    {
    };
    ASSERT_EQ (::stat (session.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);

    // A token of 32 MB takes long enough to write for a watcher to see every file the write goes through.
    const auto newToken = juce::String::repeatedString ("b", 32 * 1024 * 1024);
    // stop is used by both threads at the same time and is therefore atomic; the results below
    // belong to the watcher until join has returned.
    std::atomic<bool> stop{false};
    juce::StringArray exposed;
    std::set<juce::int64> sessionSizes;
    bool sawTemporary = false;
    std::thread watcher (
        [&]
        {
            while (!stop.load())
            {
                for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*session*"))
                {
                    struct stat seen
                    {
                    };
                    const auto& file = entry.getFile();
                    if (::stat (file.getFullPathName().toRawUTF8(), &seen) != 0)
                        continue; // gone in between
                    // 077 covers the permission bits of group and others; one of them set is
                    // enough to expose the file.
                    if ((seen.st_mode & 077) != 0)
                        exposed.addIfNotAlreadyThere (file.getFileName());
                    if (file == session)
                        sessionSizes.insert ((juce::int64) seen.st_size);
                    else
                        sawTemporary = true;
                }
            }
        });
    WebIdentity::setToken (newToken);
    stop = true;
    watcher.join();

    // Without this, the checks after it could pass because the watcher never saw the write.
    EXPECT_TRUE (sawTemporary) << "the watcher looked while the token was written";
    EXPECT_TRUE (exposed.isEmpty()) << exposed.joinIntoString (", ");
    for (const auto size : sessionSizes)
        EXPECT_TRUE (size == oldToken.length() || size == newToken.length())
            << "a session file of " << size << " bytes";
    ASSERT_EQ (::stat (session.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    EXPECT_EQ (session.getSize(), (juce::int64) newToken.length());
    EXPECT_EQ (folder.findChildFiles (juce::File::findFiles, false, "*session*").size(), 1);

    WebIdentity::clearToken();
    EXPECT_FALSE (session.exists());
    ::umask (oldMask);
}

TEST (WebApiSettings, HttpsByDefaultAndPlainHttpOnlyToThisMachine)
{
    WebApiSettings::setRoots ({});
    EXPECT_TRUE (WebApiSettings::apiRoot().startsWith ("https://"));
    EXPECT_TRUE (WebApiSettings::siteRoot().startsWith ("https://"));

    WebApiSettings::setRoots ("https://api.example.test/API/", "https://example.test/");
    // The scheme and the full host must match: plain http to the right host, a longer host that
    // begins with the right one, and a host behind user information are refused. The last address
    // has no host at all.
    const std::pair<const char*, bool> links[] = {{"https://example.test/API/Media/a.wav", true},
                                                  {"https://api.example.test/x", true},
                                                  {"http://example.test/API/Media/a.wav", false},
                                                  {"https://elsewhere.test/a.wav", false},
                                                  {"https://example.test.elsewhere.test/a.wav", false},
                                                  {"https://user@elsewhere.test/a.wav", false},
                                                  {"ftp://example.test/a.wav", false},
                                                  {"file:///etc/passwd", false},
                                                  {"/API/Media/a.wav", false}};
    for (const auto& [address, allowed] : links)
    {
        EXPECT_EQ (WebApiSettings::isAllowedLink (juce::URL (address)), allowed) << address;
    }

    EXPECT_TRUE (WebApiSettings::isSafeTransport (juce::URL ("http://127.0.0.1:8080/API/")));
    EXPECT_TRUE (WebApiSettings::isSafeTransport (juce::URL ("http://localhost/")));
    // Plain http is for the machine itself: an address in the local network does not qualify, nor
    // does a host name that merely begins with 127.0.0.1.
    EXPECT_FALSE (WebApiSettings::isSafeTransport (juce::URL ("http://192.168.1.5/API/")));
    EXPECT_FALSE (WebApiSettings::isSafeTransport (juce::URL ("http://127.0.0.1.example.test/")));

    juce::ValueTree settings ("WebAPI");
    WebApiSettings::useSettings (settings);
    // Set after useSettings, so the root must be read from the shared tree and not from a copy
    // taken earlier; a juce::ValueTree is a handle to shared data. The slash missing here is
    // expected back from apiRoot.
    settings.setProperty ("api_root", "http://127.0.0.1:9/API", nullptr);
    EXPECT_EQ (WebApiSettings::apiRoot(), "http://127.0.0.1:9/API/");
    WebApiSettings::useSettings (juce::ValueTree ("WebAPI"));
    EXPECT_TRUE (WebApiSettings::apiRoot().startsWith ("https://"));
    cantrel::test::useClosedWebRoots();
}
