#include "core/report_json.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace midimacro {
namespace {

ConversionReport oneChannel() {
  ConversionReport report;
  report.bars = 3;
  report.tempoEvents = 2;
  report.tempoChannel = 5;
  report.tempoWritten = true;
  report.grid = GridFigures{.notes = 7, .moved = {7, 6, 5, 4, 3, 2, 1, 0, 0, 0}};
  report.channels.push_back(ChannelReport{.channel = 5, .notes = 7, .macros = 2, .cutShort = 1, .reStruck = 2});
  report.channels.back().fidelity = ChannelFidelity{.notes = 6, .kept = 5, .moved = 0, .cutShort = 1, .lost = 0};
  return report;
}

// What the program's own runs meet rarely: a report not heard, one that
// could not be heard, a tempo no block carries, the drop-frame rate.
TEST(ReportJson, FiguresFollowWhatTheReportKnows) {
  ConversionReport heard = oneChannel();
  heard.heard = true;
  const nlohmann::ordered_json figures = reportJson(heard);
  EXPECT_EQ(figures.dump(),
            R"({"bars":3,"tempo":{"events":2,"channel":5},"grid":{"grids":[{"q":4,"moved":7},{"q":8,"moved":6},)"
            R"({"q":12,"moved":5},{"q":16,"moved":4},{"q":24,"moved":3},{"q":32,"moved":2},{"q":48,"moved":1},)"
            R"({"q":64,"moved":0},{"q":96,"moved":0},{"q":192,"moved":0}],"notes":7,"fits":64},)"
            R"("tempo_roundings":[],"channels":[{"channel":5,"notes":7,)"
            R"("macros":2,"cut_short":1,"shared":0,"re_struck":2,"lengthened":0,"heard_notes":6,"kept":5,)"
            R"("kept_per_cent":83.3,"moved":0,"heard_cut_short":1,"lost":0}]})");

  const ConversionReport notHeard = oneChannel();
  EXPECT_FALSE(reportJson(notHeard)["channels"][0].contains("kept"));

  ConversionReport unheard = oneChannel();
  unheard.heard = true;
  unheard.unheard = "MML line 3, column 8: length 0 is no note length (a divisor of 1920)";
  EXPECT_FALSE(reportJson(unheard)["channels"][0].contains("kept"));
  EXPECT_EQ(reportJson(unheard)["unheard"], unheard.unheard);

  // No notes, no grid that fits; nor when every grid moves more than 1 %.
  ConversionReport silent;
  silent.tempoEvents = 4;
  silent.smpte = SmpteDivision{.framesPerSecond = 29, .ticksPerFrame = 80};
  EXPECT_EQ(reportJson(silent).dump(),
            R"({"bars":0,"tempo":{"events":4},"grid":{"grids":[{"q":4,"moved":0},{"q":8,"moved":0},)"
            R"({"q":12,"moved":0},{"q":16,"moved":0},{"q":24,"moved":0},{"q":32,"moved":0},{"q":48,"moved":0},)"
            R"({"q":64,"moved":0},{"q":96,"moved":0},{"q":192,"moved":0}],"notes":0,"fits":null},"tempo_roundings":[],)"
            R"("smpte":{"frames_per_second":29.97,"ticks_per_frame":80,"ticks_per_second":960},"channels":[]})");
  ConversionReport played = oneChannel();
  played.grid.moved = {7, 6, 5, 4, 3, 2, 1, 1, 1, 1};
  EXPECT_TRUE(reportJson(played)["grid"]["fits"].is_null());
}

// The page's fields come after the figures they add to: a channel's macro
// letters (A and Z, the ends of the bits), the song's end, whether the notes
// were listed, and why a render failed only when one was asked for.
TEST(ReportJson, PageFieldsFollowTheFigures) {
  ConversionReport report = oneChannel();
  report.endTime = 1920;
  report.channels.back().macroBits = (1U << 0) | (1U << 2) | (1U << 25);
  const std::string figures = reportJson(report).dump();
  const PageFields notRendered{.notesListed = false, .unrendered = std::nullopt};
  const PageFields rendered{.notesListed = true, .unrendered = "MML line 1, column 2: why"};
  const nlohmann::ordered_json page = reportJson(report, &notRendered);
  EXPECT_EQ(page["channels"][0]["letters"], "ACZ");
  EXPECT_EQ(page.dump(), figures.substr(0, figures.size() - 3) + R"(,"letters":"ACZ"}],"end_time":1920,)"
                                                                 R"("notes_listed":false})");
  const nlohmann::ordered_json both = reportJson(report, &rendered);
  EXPECT_EQ(both["notes_listed"], true);
  EXPECT_EQ(both["unrendered"], "MML line 1, column 2: why");
}

TEST(ReportJson, RecordsNameTheInputWhateverItsBytes) {
  const ConversionReport report = oneChannel();
  EXPECT_EQ(reportRecord("a.mid", "out/a.mml", RecordStatus::kSkipped, "", nullptr),
            R"({"path":"a.mid","output":"out/a.mml","status":"skipped"})");
  EXPECT_EQ(
      reportRecord("b \"1\".mid", "-", RecordStatus::kRefused, "KORVA: HeaderChunk Illegal, abort...", nullptr),
      R"({"path":"b \"1\".mid","output":"-","status":"refused","reason":"KORVA: HeaderChunk Illegal, abort..."})");
  // Latin-1 "é", a byte that starts a UTF-8 character, with the byte after it
  // that cannot end one: one U+FFFD; a lone 0xFF another; "Ü" in UTF-8 is kept.
  const std::string latin = reportRecord("caf\xe9\x80.\xffmid", "\xc3\x9c.mml", RecordStatus::kConverted, "", &report);
  EXPECT_TRUE(latin.starts_with(
      "{\"path\":\"caf\xef\xbf\xbd.\xef\xbf\xbdmid\",\"output\":\"\xc3\x9c.mml\",\"status\":\"converted\",\"bars\":3,"))
      << latin;
  const std::string control = reportRecord("tab\t.mid", "x", RecordStatus::kConverted, "", &report);
  EXPECT_TRUE(control.starts_with("{\"path\":\"tab\\t.mid\",")) << control;
}

}  // namespace
}  // namespace midimacro
