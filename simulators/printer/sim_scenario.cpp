// The scenario text (see scenario-format.md beside this file) read into steps.
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "sim_printer_internal.h"

namespace {

// Both lists hold the same words at the same index. Keywords are compared in lower case, while a
// model name is taken from `raw` so that it keeps its capitals.
struct StepWords {
    std::vector<std::string> words;  // lower case
    std::vector<std::string> raw;    // as written
};

// White space of any kind separates words, including the carriage return of a CRLF line end, so
// such files read the same as others.
StepWords SplitWords(const std::string& text)
{
    StepWords step;
    size_t i = 0;
    while (i < text.size()) {
        // The cast matters because isspace is undefined for a negative char, which a byte above
        // 0x7F can be.
        while (i < text.size() && isspace(static_cast<unsigned char>(text[i])))
            i++;
        size_t start = i;
        while (i < text.size() && !isspace(static_cast<unsigned char>(text[i])))
            i++;
        // Trailing white space leaves `start` at the end of the text; without this test an empty
        // last word would be added.
        if (i > start) {
            std::string word = text.substr(start, i - start);
            step.raw.push_back(word);
            for (char& c : word)
                c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
            step.words.push_back(word);
        }
    }
    return step;
}

// A number at the start of `word`; `rest` gets what follows it.
bool ParseNumber(const std::string& word, double* value, std::string* rest)
{
    const char* begin = word.c_str();
    char* end = nullptr;
    *value = strtod(begin, &end);
    // strtod also accepts "inf" and "nan", which the finite test turns away. For "2s" the value is
    // 2 and `rest` is "s"; for a plain "2" `rest` is empty.
    if (end == begin || !std::isfinite(*value) || *value < 0)
        return false;
    *rest = end;
    return true;
}

// The whole word has to be the number, and the result has to fit 32 bits. Base 16 takes an
// optional "0x", so "1f" and "0x1f" both give 31.
bool ParseWhole(const std::string& word, uint32_t* value, int base = 10)
{
    if (word.empty())
        return false;
    const char* begin = word.c_str();
    if (base == 16 && word.size() > 2 && word[0] == '0' && word[1] == 'x')
        begin += 2;
    char* end = nullptr;
    unsigned long parsed = strtoul(begin, &end, base);
    // A stop before the end of the word fails, so "12ab" is not read as 12. The range test counts
    // where unsigned long has 64 bits.
    if (*end != '\0' || end == begin || parsed > 0xFFFFFFFFul)
        return false;
    *value = static_cast<uint32_t>(parsed);
    return true;
}

// "2s", "2 s", "1.5 s", "500ms", "500 ms", "3 sec"; advances *at past it.
bool ParseDuration(const std::vector<std::string>& w, size_t* at, uint64_t* ms)
{
    if (*at >= w.size())
        return false;
    double value;
    std::string unit;
    if (!ParseNumber(w[*at], &value, &unit))
        return false;
    (*at)++;
    // The unit may be glued to the number or be the next word: "1.5s" uses one word and "1.5 s"
    // two, and both give 1500 ms. After a failure *at may already have moved, so callers give up
    // on the step.
    if (unit.empty()) {
        if (*at >= w.size())
            return false;
        unit = w[(*at)++];
    }
    if (unit == "ms")
        *ms = static_cast<uint64_t>(std::llround(value));
    else if (unit == "s" || unit == "sec" || unit == "secs" || unit == "second" || unit == "seconds")
        *ms = static_cast<uint64_t>(std::llround(value * 1000));
    else
        return false;
    return true;
}

bool IsPages(const std::string& word)
{
    return word == "page" || word == "pages" || word == "label" || word == "labels";
}

// "N pages [at R page/s | every D]"
bool ParseJob(const std::vector<std::string>& w, size_t at, SimStep* step)
{
    // The count and the word after it are both required; the bounds test comes first so that w[at
    // + 1] exists.
    if (at + 1 >= w.size() || !ParseWhole(w[at], &step->count) || !IsPages(w[at + 1]))
        return false;
    at += 2;
    step->pageMs = 1000;
    // "print 3 pages" ends here and keeps the default of one page per second.
    if (at == w.size())
        return true;
    if (w[at] == "every") {
        uint64_t ms;
        at++;
        // A page time of zero is refused, and so are words left over after the duration.
        if (!ParseDuration(w, &at, &ms) || ms == 0)
            return false;
        step->pageMs = static_cast<uint32_t>(ms);
        return at == w.size();
    }
    if (w[at] != "at" || at + 1 >= w.size())
        return false;
    double rate;
    std::string unit;
    if (!ParseNumber(w[at + 1], &rate, &unit) || rate <= 0)
        return false;
    at += 2;
    // As with durations, the unit may stand apart: "2pages/s" and "2 pages/s" mean the same.
    if (unit.empty() && at < w.size())
        unit = w[at++];
    if (unit != "page/s" && unit != "pages/s" && unit != "label/s" && unit != "labels/s")
        return false;
    // The rate is turned into time per page: 3 pages/s gives 333 ms. A rate such as 5000 would
    // round to 0, so 1 ms is the least.
    step->pageMs = static_cast<uint32_t>(std::max<long long>(1, std::llround(1000 / rate)));
    return at == w.size();
}

// Matches the complete step, word count included, so "pause now" is not "pause". `c` is only
// looked at when `b` is given.
bool Is(const std::vector<std::string>& w, const char* a, const char* b = nullptr,
        const char* c = nullptr)
{
    size_t n = b ? (c ? 3 : 2) : 1;
    return w.size() == n && w[0] == a && (!b || w[1] == b) && (!c || w[2] == c);
}

// Tries the step forms in turn and fills `out` from the first that fits. `step` must hold at least
// one word, since w[0] is read without a test. On false, `out` may be partly filled and has to be
// thrown away.
bool ParseStep(const StepWords& step, SimStep* out)
{
    const std::vector<std::string>& w = step.words;
    size_t at = 1;
    uint32_t number = 0;
    auto simple = [out](SimStepType type) { out->type = type; return true; };
    // Reads a duration that starts at word `from` and must use up the rest of the step, so "wait 2
    // s now" fails.
    auto timed = [&](SimStepType type, size_t from) {
        out->type = type;
        at = from;
        return ParseDuration(w, &at, &out->durationMs) && at == w.size();
    };

    // A bare "idle" keeps a duration of 0 and so does not hold up the steps after it.
    if (w[0] == "idle") {
        out->type = StepIdle;
        return w.size() == 1 || timed(StepIdle, 1);
    }
    // This has to come before the general "wait", which would try to read "for" as a duration and
    // fail.
    if (Is(w, "wait", "for", "job"))
        return simple(StepWaitForJob);
    if (w[0] == "wait")
        return timed(StepWait, 1);
    if (w[0] == "receive") {
        out->type = StepReceive;
        // The one second applies when no time is written; timed() overwrites it otherwise.
        out->durationMs = 1000;
        return w.size() == 1 || timed(StepReceive, 1);
    }
    if (w[0] == "print") {
        out->type = StepPrint;
        return ParseJob(w, 1, out);
    }
    // Takes the same words as "print". The difference shows when the steps run: "print" holds the
    // scenario until the job ends, "start" lets the next step run at once.
    if (w[0] == "start") {
        out->type = StepStartJob;
        return ParseJob(w, 1, out);
    }
    if (Is(w, "labels", "out") || Is(w, "paper", "out"))
        return simple(StepLabelsOut);
    if (Is(w, "labels", "in") || Is(w, "paper", "in"))
        return simple(StepLabelsIn);
    if (Is(w, "cover", "open"))
        return simple(StepCoverOpen);
    if (Is(w, "cover", "closed") || Is(w, "cover", "close"))
        return simple(StepCoverClosed);
    if (Is(w, "offline"))
        return simple(StepOffline);
    if (Is(w, "online"))
        return simple(StepOnline);
    if (Is(w, "low", "level")) {
        // 8 lies under LowLevelPercent (10), so the status raises the low level warning.
        out->value = 8;
        return simple(StepLevel);
    }
    if (w[0] == "level" && w.size() == 2) {
        out->type = StepLevel;
        if (w[1] == "unknown") {
            // The unknown mark, 0xFF, lies outside the 0 to 100 accepted below, so no written
            // percentage can be mistaken for it.
            out->value = ReplyLevelUnknown;
            return true;
        }
        if (!ParseWhole(w[1], &number) || number > 100)
            return false;
        out->value = static_cast<int>(number);
        return true;
    }
    if (Is(w, "pause"))
        return simple(StepPause);
    if (Is(w, "resume"))
        return simple(StepResume);
    // Only the single word matches here; "cancel takes 2 s" falls through to its own form further
    // down.
    if (Is(w, "cancel"))
        return simple(StepCancel);
    if (Is(w, "recover"))
        return simple(StepRecover);
    if (Is(w, "unplug"))
        return simple(StepUnplug);
    if (Is(w, "replug") || Is(w, "plug", "in"))
        return simple(StepReplug);

    if (w[0] == "reply" && w.size() >= 2) {
        if (w[1] == "size" && (w.size() == 3 || (w.size() == 4 && w[3] == "bytes"))) {
            out->type = StepReplySize;
            if (w[2] == "normal") {
                out->count = ReplyDefaultSize;
                return true;
            }
            return ParseWhole(w[2], &out->count);
        }
        if (w[1] == "delay")
            return timed(StepReplyDelay, 2);
        if (Is(w, "reply", "never")) {
            out->value = SimNeverAnswers;
            return simple(StepReplyOutcome);
        }
        if (Is(w, "reply", "fails")) {
            out->value = SimFailed;
            return simple(StepReplyOutcome);
        }
        if (Is(w, "reply", "endless"))
            return simple(StepReplyEndless);
        if (Is(w, "reply", "normal"))
            return simple(StepReplyNormal);
        return false;
    }
    if (Is(w, "reads", "at", "once") || Is(w, "reads", "pending")) {
        // 1 for "reads at once", 0 for "reads pending".
        out->value = w[1] == "at";
        return simple(StepReadsAtOnce);
    }
    if (w[0] == "empty" && w.size() >= 3 && w[1] == "reads") {
        out->type = StepEmptyReads;
        if (Is(w, "empty", "reads", "pending"))
            out->value = EmptyReadPending;
        else if (Is(w, "empty", "reads", "fail") || Is(w, "empty", "reads", "fails"))
            out->value = EmptyReadFails;
        else if (Is(w, "empty", "reads", "never"))
            out->value = EmptyReadNever;
        else if (w.size() == 4 && w[2] == "at" && w[3] == "once")
            out->value = EmptyReadAtOnce;
        else
            return false;
        return true;
    }
    if (w[0] == "frame" && w.size() >= 2) {
        if (w[1] == "delay")
            return timed(StepFrameDelay, 2);
        if (Is(w, "frame", "withheld") || Is(w, "frame", "never"))
            return simple(StepFrameWithheld);
        if (Is(w, "frame", "normal"))
            return simple(StepFrameNormal);
        if (w.size() == 3 && w[1] == "record") {
            out->type = StepFrameRecord;
            if (w[2] == "own") {
                // -1 lies outside the byte range a written record can have, so it can mean "the
                // record asked".
                out->value = -1;
                return true;
            }
            // The record is hexadecimal: "frame record 10" is 16. The comma expression stores the
            // number and yields true, so record 0 still counts as read.
            return ParseWhole(w[2], &number, 16) && number <= 0xFF &&
                   (out->value = static_cast<int>(number), true);
        }
        if (w.size() == 3 && w[1] == "overlong")
            return ParseWhole(w[2], &out->count) && simple(StepFrameOverlong);
        if (w.size() == 3 && w[1] == "lead")
            return ParseWhole(w[2], &out->count) && out->count <= 4096 && simple(StepFrameLead);
        // The limit is the range of the 16-bit framePayload, which ApplyStep narrows the count to.
        if (w.size() == 3 && w[1] == "payload")
            return ParseWhole(w[2], &out->count) && out->count <= 0xFFFF && simple(StepFramePayload);
        return false;
    }
    if (Is(w, "lan", "async", "refused") || Is(w, "lan", "async", "allowed")) {
        out->value = w[2] == "allowed";
        return simple(StepLanAsync);
    }
    if (w[0] == "kind" && w.size() == 2) {
        out->type = StepKind;
        if (w[1] == "auto") {
            out->value = -1;
            return true;
        }
        // Decimal, unlike the frame record: "kind 10" is ten.
        return ParseWhole(w[1], &number) && number <= 0xFF && (out->value = static_cast<int>(number), true);
    }
    if ((w[0] == "lock" || w[0] == "dsc") && w.size() == 2) {
        out->type = w[0] == "lock" ? StepLock : StepDsc;
        return ParseWhole(w[1], &number) && number <= 0xFF && (out->value = static_cast<int>(number), true);
    }
    if (Is(w, "doc", "clear"))
        return simple(StepDocClear);
    if (w[0] == "doc" && w.size() == 3) {
        // Both numbers are hexadecimal bytes: "doc 43 0a" gives the item 0x43, 0x0A.
        uint32_t code, value;
        if (!ParseWhole(w[1], &code, 16) || !ParseWhole(w[2], &value, 16) || code > 0xFF || value > 0xFF)
            return false;
        out->item[0] = static_cast<uint8_t>(code);
        out->item[1] = static_cast<uint8_t>(value);
        return simple(StepDocItem);
    }
    if (w.size() >= 3 && w[0] == "cancel" && w[1] == "takes")
        return timed(StepCancelTakes, 2);
    if (w.size() >= 3 && w[0] == "maintenance" && w[1] == "takes")
        return timed(StepMaintenanceTakes, 2);
    if (w[0] == "model" && w.size() >= 2) {
        out->type = StepModel;
        // The name is joined from the words as written with single spaces, so "model Big   One"
        // gives "Big One". It cannot contain '#', ';' or ',', because ParseScenario has already
        // split the text there.
        for (size_t i = 1; i < step.raw.size(); i++)
            out->text += (i > 1 ? " " : "") + step.raw[i];
        return true;
    }
    return false;
}

}  // namespace

// Steps are separated by newlines, ';' or ',', and are appended to `steps`. Reading stops at the
// first step that fails; the ones before it stay in the vector. A null text gives no steps and
// succeeds.
bool ParseScenario(const char* text, std::vector<SimStep>* steps, std::string* error)
{
    std::string all = text ? text : "";
    size_t line = 1;
    std::string current;
    bool inComment = false;
    // The loop runs one past the end and supplies a newline there, so a last line without one is
    // still read.
    for (size_t i = 0; i <= all.size(); i++) {
        char c = i < all.size() ? all[i] : '\n';
        if (c == '#')
            inComment = true;
        // Within a comment only the newline ends anything. "print 2 pages; idle # a, b" is two
        // steps, and the comma does not start a third.
        bool ends = c == '\n' || (!inComment && (c == ';' || c == ','));
        if (!ends) {
            if (!inComment)
                current += c;
            continue;
        }
        StepWords words = SplitWords(current);
        // Blank lines, comment lines and doubled separators come out without words and are
        // skipped.
        if (!words.words.empty()) {
            SimStep step;
            if (!ParseStep(words, &step)) {
                if (error)
                    *error = "line " + std::to_string(line) + ": cannot read step '" + current + "'";
                return false;
            }
            steps->push_back(step);
        }
        current.clear();
        // The line is counted after its last step was read, so an error names the line the step
        // stands on. ';' and ',' leave the count alone.
        if (c == '\n') {
            line++;
            inComment = false;
        }
    }
    return true;
}
