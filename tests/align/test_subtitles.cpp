// Subtitles as a timed transcript: the three file formats and the tracks of
// video files, the encodings subtitle files come in, the cleaning of what a
// cue shows but nobody says, sentences joined and split across cues with
// their times, and the Japanese text each English sentence gets.
#include "MediaFixtures.h"
#include "align/JapaneseText.h"
#include "align/RecordingInputs.h"
#include "align/Subtitles.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;
using namespace svk::align;
using namespace svk::test;

namespace {

// Runs f and returns the code of the SubtitleError it throws; any other exception passes out to
// the test. If f returns normally the test is marked failed, and MediaUnreadable is returned only
// so the caller's comparison has a value. A case expecting MediaUnreadable still fails through
// ADD_FAILURE.
SubtitleFailure failureOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const SubtitleError& e) {
        return e.code();
    }
    ADD_FAILURE() << "no error";
    return SubtitleFailure::MediaUnreadable;
}

// Each test gets a directory named by the process id, so separate test processes never share one.
// It is removed after every test, so files written by one test never reach the next.
class SubtitleFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("svk-subs-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    // Binary mode writes CRLF line ends, byte order marks and UTF-16 bytes unchanged. The
    // temporary stream is closed at the end of the statement, so the file is complete before its
    // path is returned and read.
    fs::path write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
        return dir_ / name;
    }
    fs::path dir_;
};

class SubtitleTrackTest : public MediaTest {};

} // namespace

// English cue lines are joined with a space and Japanese lines with nothing. A colon ends a
// speaker label only at the start, so clock times and a colon in mid-sentence survive. A cue
// holding only sound labels, music notes or dots becomes empty.
TEST(CueText, WhatIsShownButNotSaidIsDropped) {
    const struct {
        const char* raw;
        const char* said;
    } cases[] = {
        {"<i>Hello</i> there.", "Hello there."},
        {"<font color=\"#ffff00\">Yellow</font> text", "Yellow text"},
        {"{\\an8}Look up!", "Look up!"},
        {"{\\pos(10,20)\\i1}Where{\\i0} are you?", "Where are you?"},
        {"<v Roger>Hi there</v>", "Hi there"},
        {"<c.yellow>Some</c> <00:00:01.500>words", "Some words"},
        {"JOHN: I'm here.", "I'm here."},
        {"MAN 2: Over here.", "Over here."},
        {"Mary: Come in.", "Come in."},
        {"- Are you ready?\n- Yes.", "Are you ready? Yes."},
        {"-Who?\n-Me.", "Who? Me."},
        {"[Music]", ""},
        {"[door slams]\nWho's there?", "Who's there?"},
        {"(laughs) That's funny.", "That's funny."},
        {"\xE2\x99\xAA La la la \xE2\x99\xAA", ""},
        {"\xE2\x99\xAA Singing along", ""},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"It's 10:30 now.", "It's 10:30 now."},
        {"Note the time: noon.", "Note the time: noon."},
        {"A < B, and  B   > C", "A < B, and B > C"},
        {"Hello\nworld", "Hello world"},
        {"...", ""},
        {"田中：こんにちは。", "こんにちは。"},
        {"（笑）そうですね。", "そうですね。"},
        {"こんにちは\n元気ですか", "こんにちは元気ですか"},
        {"【ナレーション】東京です", "東京です"},
    };
    // The raw text in the failure message shows which case broke.
    for (const auto& c : cases)
        EXPECT_EQ(cleanCueText(c.raw), c.said) << c.raw;
}

// Times are split in proportion to letters when a sentence ends inside a cue. Abbreviations,
// initials and a trailing ellipsis do not end a sentence, and a 4 s gap ends one without
// punctuation. Cues are ordered by start first. The same text shown twice while overlapping
// becomes one sentence over both spans; different overlapping lines stay apart.
TEST(CueSentences, CuesJoinAndSplitIntoSentencesWithTheirTimes) {
    struct Want {
        const char* text;
        double start, end;
    };
    const struct {
        const char* name;
        std::vector<Cue> cues;
        std::vector<Want> sentences;
    } cases[] = {
        {"joined up to the period",
         {{0, 1, "I went to the"}, {1, 2, "store yesterday."}},
         {{"I went to the store yesterday.", 0, 2}}},
        // "Hi." has 2 of the cue's 11 letters.
        {"split inside a cue",
         {{0, 2.2, "Hi. How are you?"}},
         {{"Hi.", 0, 0.4}, {"How are you?", 0.4, 2.2}}},
        // "Yes." has 3 of the first cue's 9 letters.
        {"split and joined",
         {{0, 0.9, "Yes. I think"}, {1, 3, "so too."}},
         {{"Yes.", 0, 0.3}, {"I think so too.", 0.3, 3}}},
        {"abbreviation and initial",
         {{0, 1, "Mr. Smith met J. Doe."}},
         {{"Mr. Smith met J. Doe.", 0, 1}}},
        {"ellipsis goes on",
         {{0, 1, "I was thinking..."}, {1, 2, "...we could go."}},
         {{"I was thinking... ...we could go.", 0, 2}}},
        // "He said "stop."" has 10 of the first cue's 14 letters.
        {"closing quote",
         {{0, 1.4, "He said \"stop.\" Then"}, {1.4, 2, "he left."}},
         {{"He said \"stop.\"", 0, 1.0}, {"Then he left.", 1.0, 2}}},
        {"a long pause ends it",
         {{0, 1, "no punctuation here"}, {5, 6, "another one"}},
         {{"no punctuation here", 0, 1}, {"another one", 5, 6}}},
        {"out of order", {{2, 3, "world."}, {0, 2.5, "Hello"}}, {{"Hello world.", 0, 3}}},
        {"a repeated line while shown",
         {{0, 2, "Good morning."}, {1, 3, "Good morning."}},
         {{"Good morning.", 0, 3}}},
        {"overlapping speakers keep both",
         {{0, 2, "Stop!"}, {1, 3, "Why?"}},
         {{"Stop!", 0, 2}, {"Why?", 1, 3}}},
        {"non-speech in between",
         {{0, 1, "We"}, {1, 2, "[Music]"}, {2, 3, "agree."}},
         {{"We agree.", 0, 3}}},
        {"nothing said", {{0, 1, "[Applause]"}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<TimedSentence> got = sentencesFromCues(c.cues);
        // The size is asserted first, so the indexed comparisons below never read past either
        // vector.
        ASSERT_EQ(got.size(), c.sentences.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].text, c.sentences[i].text);
            EXPECT_NEAR(got[i].start, c.sentences[i].start, 1e-9);
            EXPECT_NEAR(got[i].end, c.sentences[i].end, 1e-9);
        }
    }
}

// The forty cues touch end to end and have no punctuation, so neither rule ends a sentence and all
// 120 words would be one. Words are counted as spaces plus one, and each sentence may be at most
// two words over kSentenceWords.
TEST(CueSentences, SubtitlesWithoutPunctuationStaySentenceSized) {
    std::vector<Cue> cues;
    for (int i = 0; i < 40; ++i)
        cues.push_back({i * 1.0, i + 1.0, "one two three"});
    const std::vector<TimedSentence> got = sentencesFromCues(cues);
    ASSERT_GT(got.size(), 1u);
    for (const TimedSentence& s : got) {
        const auto words = static_cast<size_t>(std::count(s.text.begin(), s.text.end(), ' ') + 1);
        EXPECT_LE(words, kSentenceWords + 2);
    }
}

// Cue text is returned raw, with tags and position codes kept; cleaning is left to cleanCueText.
// SubRip accepts CRLF, a dot before milliseconds, and no numbers or blank lines. WebVTT skips its
// header, NOTE and STYLE blocks (even one holding an arrow), cue names and cue settings, and reads
// the short minute:second form. ASS reads only Dialogue lines, follows the Format line's field
// order, keeps commas in the last field and turns \N into a newline.
TEST(SubtitleFormats, EachFormatGivesItsCues) {
    const struct {
        const char* name;
        const char* text;
        std::vector<Cue> cues;
    } cases[] = {
        {"SubRip",
         "1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello</i>\r\nthere.\r\n\r\n2\r\n00:00:03.000 "
         "--> 00:00:04,000\r\nBye.\r\n",
         {{1, 2.5, "<i>Hello</i>\nthere."}, {3, 4, "Bye."}}},
        {"SubRip without numbers or blank line",
         "00:01:00,000 --> 00:01:01,000\nOne.\n00:01:02,000 --> 00:01:03,000\nTwo.",
         {{60, 61, "One."}, {62, 63, "Two."}}},
        {"WebVTT",
         "WEBVTT - a title\n\nNOTE a comment\nwith --> an arrow\n\nSTYLE\n::cue { color: red "
         "}\n\nintro\n"
         "00:01.000 --> 00:02.000 position:10% align:start\n<v Ann>Hi.\n\n01:00:00.250 --> "
         "01:00:01.000\nLate.\n",
         {{1, 2, "<v Ann>Hi."}, {3600.25, 3601, "Late."}}},
        {"ASS",
         "[Script Info]\nTitle: x\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: "
         "Default,Arial\n\n[Events]\n"
         "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
         "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,not shown\n"
         "Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,{\\an8}Well, hello\\Nthere.\n",
         {{1.5, 3, "{\\an8}Well, hello\nthere."}}},
        {"SSA with its fields reordered",
         "[Events]\nFormat: Start, End, Text\nDialogue: 0:00:02.00,0:00:03.00,Yes, sir.\n",
         {{2, 3, "Yes, sir."}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Cue> got = parseSubtitles(c.text);
        ASSERT_EQ(got.size(), c.cues.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].start, c.cues[i].start, 1e-9);
            EXPECT_NEAR(got[i].end, c.cues[i].end, 1e-9);
            EXPECT_EQ(got[i].text, c.cues[i].text);
        }
    }
}

// The Japanese beside the English: a subtitle file's name means subtitles,
// whose faults are subtitle faults; any other file is subtitles when it
// holds some, else a plain transcript. japaneseFromSubtitles, which the
// player asks to word a failure's code, agrees with what was read.
TEST_F(SubtitleFileTest, TheJapaneseIsReadAsSubtitlesOrAsLines) {
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\nこんにちは。\n";
    // Cues means timed subtitles were read, and Lines means a plain transcript. SubtitleFault is a
    // SubtitleError, and OtherFault is any other std::runtime_error, which is also the starting
    // value.
    enum class Read { Cues, Lines, SubtitleFault, OtherFault };
    const struct {
        const char* name;
        const char* bytes; // nullptr: no such file
        Read read;
    } cases[] = {
        {"ja.srt", srt.c_str(), Read::Cues},
        {"ja.VTT", "WEBVTT\n\n00:01.000 --> 00:02.000\nこんにちは。\n", Read::Cues},
        {"ja.txt", srt.c_str(), Read::Cues},
        {"ja-lines.txt", "こんにちは。\n\nさようなら。\n", Read::Lines},
        {"lines.srt", "こんにちは。\n", Read::SubtitleFault},
        {"missing.srt", nullptr, Read::SubtitleFault},
        {"missing.txt", nullptr, Read::OtherFault},
    };
    // This recording file is never created; it only gives readJapanese and japaneseFromSubtitles a
    // recording path, with -1 as the track.
    const std::string recording = (dir_ / "talk.mp4").string();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path =
            c.bytes ? write(c.name, c.bytes).string() : (dir_ / c.name).string();
        Read read = Read::OtherFault;
        // It stays default-constructed when reading throws, so its lines are checked only in the
        // Lines case.
        svk::build::JapaneseInput in;
        try {
            in = svk::build::readJapanese(path, -1, recording);
            read = in.timed ? Read::Cues : Read::Lines;
        } catch (const SubtitleError&) {
            read = Read::SubtitleFault;
        } catch (const std::runtime_error&) {
        }
        EXPECT_EQ(read, c.read);
        // It is asked for every case, but checked only on failures: a subtitle fault must count as
        // from subtitles, and any other fault must not.
        const bool fromSubtitles = svk::build::japaneseFromSubtitles(path, -1, recording);
        if (read == Read::SubtitleFault) {
            EXPECT_TRUE(fromSubtitles);
        }
        if (read == Read::OtherFault) {
            EXPECT_FALSE(fromSubtitles);
        }
        if (read == Read::Lines) {
            EXPECT_EQ(japaneseByLines(in.lines, 2),
                      (std::vector<std::string>{"こんにちは。", "さようなら。"}));
        }
    }
    // With no path the Japanese is not given. A track number, or a path equal to the recording,
    // counts as subtitles even with no file read.
    EXPECT_FALSE(svk::build::readJapanese("", -1, recording).given);
    EXPECT_TRUE(svk::build::japaneseFromSubtitles("", 3, recording));
    EXPECT_TRUE(svk::build::japaneseFromSubtitles(recording, -1, recording));
}

// UTF-8 with and without a byte order mark, UTF-16 in both byte orders, and code page 932 bytes
// must each yield the same single cue.
TEST_F(SubtitleFileTest, EveryEncodingReadsAsTheSameText) {
    const std::string srt = "1\n00:00:01,000 --> 00:00:02,000\n";
    const std::string hello = "こんにちは";
    // Each ASCII character is widened to one char16_t, which holds only for ASCII input. The
    // Japanese is appended, then each unit is written as two bytes after the mark for the chosen
    // order; for example 0x0041 becomes 41 00 little-endian and 00 41 big-endian.
    auto utf16 = [](const std::string& ascii, const std::u16string& jp, bool be) {
        std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
        std::u16string all(ascii.begin(), ascii.end());
        all += jp;
        for (char16_t u : all) {
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            out += be ? std::string{hi, lo} : std::string{lo, hi};
        }
        return out;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"utf8.srt", srt + hello},
        {"bom.srt", "\xEF\xBB\xBF" + srt + hello},
        {"le.srt", utf16(srt, u"こんにちは", false)},
        {"be.srt", utf16(srt, u"こんにちは", true)},
        {"cp932.srt", srt + "\x82\xb1\x82\xf1\x82\xc9\x82\xbf\x82\xcd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Cue> cues = readSubtitleFile(write(c.name, c.bytes).string());
        ASSERT_EQ(cues.size(), 1u);
        EXPECT_EQ(cues[0].text, hello);
        // An exact comparison holds because 1,000 ms parses to exactly 1.0.
        EXPECT_EQ(cues[0].start, 1.0);
    }
}

TEST_F(SubtitleFileTest, EachWayAFileCannotBeReadHasItsOwnCode) {
    // resize_file makes the file one byte over the limit without writing its content, so the size
    // must be checked before the file is read.
    const fs::path huge = write("huge.srt", "");
    fs::resize_file(huge, kMaxSubtitleBytes + 1);
    fs::create_directories(dir_ / "folder.srt");
    const std::string longCue =
        "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(kMaxCueBytes + 1, 'a') + "\n";
    // A header or arrow is enough to count as subtitles: the empty WebVTT file and the SubRip file
    // with bad times give NoCues. Text with neither gives UnknownFormat.
    const struct {
        const char* name;
        fs::path path;
        SubtitleFailure code;
    } cases[] = {
        {"missing", dir_ / "missing.srt", SubtitleFailure::CannotOpen},
        {"folder", dir_ / "folder.srt", SubtitleFailure::NotAFile},
        {"too large", huge, SubtitleFailure::TooLarge},
        {"plain text", write("notes.srt", "Just some notes.\n"), SubtitleFailure::UnknownFormat},
        {"no cues", write("empty.vtt", "WEBVTT\n\nNOTE nothing\n"), SubtitleFailure::NoCues},
        {"bad times", write("bad.srt", "1\n00:00:xx --> 00:61:00,000\nHi\n"),
         SubtitleFailure::NoCues},
        {"a cue too long", write("long.srt", longCue), SubtitleFailure::CueTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf([&] { (void)readSubtitleFile(c.path.string()); }), c.code);
    }
}

// Overlap picks the sentence for each cue. 1.8–4.1 overlaps One by 0.2 s and Two by 2 s, so it
// goes to Two. 5.0–7.0 overlaps Three and Four by 1 s each and goes to Three. Cues in one sentence
// are joined with no space, which gives 三つ。, and a sentence with no cue gets an empty string.
TEST(JapaneseText, EachSentenceGetsTheCuesItOverlapsMost) {
    const std::vector<TimedSentence> english = {
        {"One.", 0, 2}, {"Two.", 2, 4}, {"Three.", 4, 6}, {"Four.", 6, 8}};
    const std::vector<Cue> japanese = {
        {0.1, 1.9, "一つ。"},   {1.8, 4.1, "二つ。"}, // 0.2 s over the first, 2 s over the second
        {4.0, 4.0, "（音楽）"},                       // nothing said
        {4.5, 4.5, "三"},                             // no length: where it falls
        {5.0, 7.0, "つ。"},                           // a tie: the earlier sentence
        {9.0, 9.5, "余り。"},                         // overlaps none
    };
    const std::vector<std::string> got = japaneseByTime(english, japanese);
    EXPECT_EQ(got, (std::vector<std::string>{"一つ。", "二つ。", "三つ。", ""}));
    EXPECT_EQ(japaneseByTime(english, {}), std::vector<std::string>(4));
}

// Blank lines and CRLF are skipped. A script's jp: lines are read with or without a space after
// the colon. One, three or zero lines for two sentences each throw CountMismatch, carrying the
// expected count.
TEST(JapaneseText, ATranscriptGivesOneLinePerSentence) {
    EXPECT_EQ(japaneseByLines("一つ。\n\n二つ。\r\n", 2),
              (std::vector<std::string>{"一つ。", "二つ。"}));
    EXPECT_EQ(japaneseByLines("sentence: One.\n  jp: 一つ。\nsentence: Two.\n  jp:二つ。\n", 2),
              (std::vector<std::string>{"一つ。", "二つ。"}));
    EXPECT_EQ(japaneseByLines("\x88\xea\x82\xc2\x81\x42\n", 1),
              (std::vector<std::string>{"一つ。"})); // code page 932
    for (const char* text : {"一つ。\n", "一つ。\n二つ。\n三つ。\n", ""}) {
        try {
            (void)japaneseByLines(text, 2);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const JapaneseError& e) {
            EXPECT_EQ(e.code(), JapaneseFailure::CountMismatch);
            EXPECT_EQ(e.expected(), 2u);
        }
    }
}

// Each container gets its own subdirectory, so the two videos never overwrite each other. Track
// numbers are the file's stream numbers, which is why 0, the picture, is rejected with NoTrack.
// Times allow 20 ms because they come back through the container.
TEST_F(SubtitleTrackTest, TracksInsideVideosAreReadWithTheirTimes) {
    const std::string en = "1\n00:00:00,100 --> 00:00:00,400\n<i>Hello</i> there,\n\n"
                           "2\n00:00:00,450 --> 00:00:00,900\nmy friend. [laughs]\n";
    const std::string ja = "1\n00:00:00,150 --> 00:00:00,850\nこんにちは、友よ。\n";
    for (const char* container : {"mkv", "mp4"}) {
        SCOPED_TRACE(container);
        const fs::path sub = dir_ / container;
        fs::create_directories(sub);
        const fs::path video = makeLessonVideo(sub, container, en, ja);
        const std::vector<SubtitleTrackInfo> tracks = listSubtitleTracks(video.string());
        ASSERT_EQ(tracks.size(), 2u);
        EXPECT_TRUE(tracks[0].text);
        EXPECT_EQ(tracks[0].language, "eng");
        EXPECT_EQ(tracks[1].language, "jpn");
        const int english = defaultSubtitleTrack(tracks, false),
                  japanese = defaultSubtitleTrack(tracks, true);
        EXPECT_EQ(english, tracks[0].index);
        EXPECT_EQ(japanese, tracks[1].index);

        const std::vector<Cue> cues = readSubtitleTrack(video.string(), english);
        ASSERT_EQ(cues.size(), 2u);
        EXPECT_NEAR(cues[0].start, 0.1, 0.02);
        EXPECT_NEAR(cues[0].end, 0.4, 0.02);
        EXPECT_NEAR(cues[1].start, 0.45, 0.02);
        // The first cue ends in a comma and the second cue's [laughs] is cleaned away, so both
        // cues make one sentence from 0.1 to 0.9. The single Japanese cue, 0.15–0.85, overlaps it.
        const std::vector<TimedSentence> sentences = sentencesFromCues(cues);
        ASSERT_EQ(sentences.size(), 1u);
        EXPECT_EQ(sentences[0].text, "Hello there, my friend.");
        EXPECT_NEAR(sentences[0].start, 0.1, 0.02);
        EXPECT_NEAR(sentences[0].end, 0.9, 0.02);
        EXPECT_EQ(japaneseByTime(sentences, readSubtitleTrack(video.string(), japanese)),
                  std::vector<std::string>{"こんにちは、友よ。"});

        // The picture and the sound are no subtitle tracks.
        EXPECT_EQ(failureOf([&] { (void)readSubtitleTrack(video.string(), 0); }),
                  SubtitleFailure::NoTrack);
    }
    // A file with no subtitle streams gives an empty list, while a file that cannot be opened
    // throws MediaUnreadable.
    EXPECT_TRUE(
        listSubtitleTracks(writeWave(dir_ / "plain.wav", 16000, 1, 0.5, glide).string()).empty());
    EXPECT_EQ(failureOf([&] { (void)listSubtitleTracks((dir_ / "missing.mkv").string()); }),
              SubtitleFailure::MediaUnreadable);
}
