// How a simulated printer's state moves with time and scenario steps, and the
// status it reports.
#include <algorithm>

#include "sim_printer_internal.h"

// A stopped job stays active; it just does not advance. `present` is not looked at, so an
// unplugged printer goes on printing.
static bool JobAdvancing(const SimPrinter* p)
{
    return p->job.active && !p->labelsOut && !p->coverOpen && !p->offline && !p->paused;
}

// A page takes pageMs of uninterrupted printing; a stop restarts the page on resume.
void SyncJobTimer(SimPrinter* p)
{
    bool advancing = JobAdvancing(p);
    // The deadline is set only when printing begins or resumes, so repeated calls do not push it
    // back. With 1000 ms pages, a stop 600 ms into a page and a resume at 5000 make that page due
    // at 6000.
    if (advancing && !p->job.timerRunning)
        p->job.nextPageAt = p->clock + p->job.pageMs;
    p->job.timerRunning = advancing;
}

// Replaces whatever job there was, even a running one. A job of 0 pages is done at once and never
// becomes active.
static void StartJob(SimPrinter* p, uint32_t pages, uint32_t pageMs)
{
    // The fresh record has timerRunning false, so the next SyncJobTimer gives the first page its
    // full time.
    p->job = SimJob();
    p->job.active = pages > 0;
    p->job.done = pages == 0;
    p->job.id = ++p->lastJobId;
    // Capped rather than cut to 16 bits: 70000 pages become 65535, not 4464.
    p->job.pagesTotal = static_cast<uint16_t>(std::min<uint32_t>(pages, 0xFFFF));
    // A page time of at least 1 ms makes each page move the deadline forward in AdvanceTo.
    p->job.pageMs = std::max<uint32_t>(pageMs, 1);
    p->receivingUntil = 0;
}

// Also lifts a pause, but leaves labels, cover and offline as they are. The job id stays, so the
// status still names the cancelled job.
void EndJobByCancel(SimPrinter* p)
{
    // Tested before `active` is cleared below; without a running job there is no cancelling phase.
    if (p->job.active)
        p->cancellingUntil = p->clock + p->settings.cancelMs;
    p->job.active = false;
    p->job.done = false;
    p->job.timerRunning = false;
    p->job.pagesDone = 0;
    p->job.pagesTotal = 0;
    p->paused = false;
}

// Runs scenario steps until one makes the scenario wait.
static void RunDueSteps(SimPrinter* p)
{
    while (p->nextStep < p->steps.size()) {
        // Being called too early is harmless: the step index and the wait are left as they were,
        // and the next call tests them again.
        if (p->waitingForTime && p->clock < p->waitUntil)
            return;
        if (p->waitingForJob && p->job.active)
            return;
        p->waitingForTime = false;
        p->waitingForJob = false;
        // The index moves on before the step is applied, so no step runs twice. `step` refers into
        // the vector, which must not change while it is in use.
        const SimStep& step = p->steps[p->nextStep++];
        ApplyStep(p, step);
        switch (step.type) {
        case StepIdle:
        case StepWait:
        case StepReceive:
            // A duration of 0, such as a bare "idle", lets the next step run at the same clock
            // time.
            if (step.durationMs > 0) {
                p->waitingForTime = true;
                p->waitUntil = p->clock + step.durationMs;
            }
            break;
        case StepPrint:
        case StepWaitForJob:
            // The wait lasts while the job is active, and a paused or stopped job still is. Steps
            // meant to act in mid-job therefore have to follow "start", not "print". With no
            // active job the next step runs at once.
            p->waitingForJob = true;
            break;
        default:
            break;
        }
    }
    // No steps are left, so a wait as the last step is dropped and AdvanceTo has no deadline to
    // stop at for it.
    p->waitingForTime = false;
    p->waitingForJob = false;
}

// Moves the clock from event to event instead of in one leap, so pages and steps happen at their
// own times however seldom this is called. With two 1000 ms pages started at 0 and nowMs 2500, the
// clock stops at 1000 and 2000 and then reaches 2500.
void AdvanceTo(SimPrinter* p, uint64_t nowMs)
{
    if (nowMs < p->clock)
        nowMs = p->clock;  // time never runs back
    for (;;) {
        RunDueSteps(p);
        SyncJobTimer(p);
        uint64_t next = nowMs;
        if (p->job.timerRunning)
            next = std::min(next, p->job.nextPageAt);
        if (p->waitingForTime)
            next = std::min(next, p->waitUntil);
        p->clock = std::max(p->clock, next);
        // A page due at the same moment as the end of a wait is counted first, so the step after
        // the wait sees it printed.
        if (p->job.timerRunning && p->job.nextPageAt <= p->clock) {
            p->job.pagesDone++;
            p->counter++;
            if (p->job.pagesDone >= p->job.pagesTotal) {
                p->job.active = false;
                p->job.done = true;
                p->job.timerRunning = false;
            } else {
                p->job.nextPageAt += p->job.pageMs;
            }
            // Round again without returning, because the end of the job may release a waiting step
            // at this very time.
            continue;
        }
        // The wait is over: the next round runs the following steps now, even when the clock has
        // already reached nowMs.
        if (p->waitingForTime && p->waitUntil <= p->clock)
            continue;
        if (p->clock >= nowMs)
            return;
    }
}

// Applies the effect of one step at the current clock and does no waiting; RunDueSteps sets up the
// waits. The timer is brought up to date after each step, so "offline" followed directly by
// "online" still restarts the page.
void ApplyStep(SimPrinter* p, const SimStep& step)
{
    SimSettings& s = p->settings;
    switch (step.type) {
    // Clears the traces of finished work only; a running job carries on.
    case StepIdle:
        p->job.done = false;
        p->receivingUntil = 0;
        break;
    case StepWait:
    case StepWaitForJob:
        break;
    case StepReceive:
        p->job.done = false;
        p->receivingUntil = p->clock + step.durationMs;
        break;
    case StepPrint:
    case StepStartJob:
        StartJob(p, step.count, step.pageMs);
        break;
    case StepLabelsOut: p->labelsOut = true; break;
    case StepLabelsIn: p->labelsOut = false; break;
    case StepCoverOpen: p->coverOpen = true; break;
    case StepCoverClosed: p->coverOpen = false; break;
    case StepOffline: p->offline = true; break;
    case StepOnline: p->offline = false; break;
    case StepLevel: p->level = static_cast<uint8_t>(step.value); break;
    case StepPause: p->paused = true; break;
    case StepResume: p->paused = false; break;
    case StepCancel:
        EndJobByCancel(p);
        break;
    // Clears the stops and refills the level, but keeps the job, which resumes with its current
    // page restarted.
    case StepRecover:
        p->labelsOut = p->coverOpen = p->offline = p->paused = false;
        p->level = 100;
        break;
    case StepUnplug: p->present = false; break;
    case StepReplug: p->present = true; break;
    case StepReplySize: s.replySize = step.count; break;
    case StepReplyDelay: s.replyDelayMs = static_cast<uint32_t>(step.durationMs); break;
    case StepReplyOutcome: s.replyOutcome = static_cast<SimOutcome>(step.value); break;
    case StepReplyEndless: s.replyEndless = true; break;
    // Resets the four reply settings only; how reads behave is left as set.
    case StepReplyNormal:
        s.replySize = ReplyDefaultSize;
        s.replyDelayMs = 0;
        s.replyOutcome = SimSucceeded;
        s.replyEndless = false;
        break;
    case StepReadsAtOnce: s.readsAtOnce = step.value != 0; break;
    case StepEmptyReads: s.emptyReads = static_cast<SimEmptyRead>(step.value); break;
    case StepFrameDelay: s.frameDelayMs = static_cast<uint32_t>(step.durationMs); break;
    case StepFrameWithheld: s.frameWithheld = true; break;
    case StepFrameRecord: s.frameRecord = step.value; break;
    case StepFrameOverlong: s.frameOverlong = step.count; break;
    case StepFrameLead: s.frameLead = step.count; break;
    case StepFramePayload: s.framePayload = static_cast<uint16_t>(step.count); break;
    case StepFrameNormal: {
        // The default numbers come from a fresh SimSettings, so they are kept in one place.
        SimSettings defaults;
        s.frameDelayMs = defaults.frameDelayMs;
        s.frameWithheld = false;
        s.frameRecord = -1;
        s.frameOverlong = 0;
        s.frameLead = 0;
        s.framePayload = defaults.framePayload;
        break;
    }
    // The step carries 1 for allowed, the setting means refused, hence the inversion.
    case StepLanAsync: s.lanRefusesAsync = step.value == 0; break;
    case StepKind: s.forcedKind = step.value; break;
    case StepLock: s.lock = static_cast<uint8_t>(step.value); break;
    case StepDsc: s.dsc = static_cast<uint8_t>(step.value); break;
    case StepDocItem: s.extraDocItems.insert(s.extraDocItems.end(), step.item, step.item + 2); break;
    case StepDocClear: s.extraDocItems.clear(); break;
    // Counts from the next cancel on; one under way keeps the end time it was given.
    case StepCancelTakes: s.cancelMs = static_cast<uint32_t>(step.durationMs); break;
    case StepMaintenanceTakes: s.maintenanceMs = static_cast<uint32_t>(step.durationMs); break;
    case StepModel: SimSetModel(p, step.text.c_str()); break;
    }
    SyncJobTimer(p);
}

// Conditions that stop the printer come first; then what it is busy with.
PrinterPhase CurrentPhase(const SimPrinter* p)
{
    // The order decides when several conditions hold. With labels out and the cover open the phase
    // is labels out, while the error bits in CurrentStatus show both.
    if (p->offline)
        return PhaseOffline;
    // A timed phase ends exactly at its end time, since the clock has to be below it.
    if (p->cancellingUntil > p->clock)
        return PhaseCancelling;
    if (p->labelsOut)
        return PhaseLabelsOut;
    if (p->coverOpen)
        return PhaseCoverOpen;
    if (p->paused)
        return PhasePaused;
    if (p->maintenanceUntil > p->clock)
        return PhaseMaintenance;
    if (p->job.active)
        return PhasePrinting;
    if (p->receivingUntil > p->clock)
        return PhaseReceiving;
    if (p->job.done)
        return PhaseJobDone;
    return PhaseIdle;
}

static uint8_t KindOfPhase(PrinterPhase phase)
{
    switch (phase) {
    case PhaseIdle:
    case PhaseJobDone: return KindReady;
    case PhaseReceiving:
    case PhaseMaintenance: return KindBusy;
    case PhasePrinting: return KindPrinting;
    case PhaseLabelsOut:
    case PhaseCoverOpen:
    case PhasePaused: return KindStopped;
    case PhaseCancelling: return KindCancelling;
    case PhaseOffline: return KindOffline;
    }
    // Reached only for a value that is none of the enumerators.
    return KindReady;
}

static void AddItem(StatusReplyFields* f, uint8_t code, uint8_t value)
{
    f->docItems.push_back(code);
    f->docItems.push_back(value);
}

StatusReplyFields CurrentStatus(const SimPrinter* p)
{
    StatusReplyFields f;
    PrinterPhase phase = CurrentPhase(p);
    // Kept apart from the phase, which may be hiding it: with labels out during maintenance the
    // lock and the DSC byte still show the maintenance.
    bool maintenance = p->maintenanceUntil > p->clock;
    f.phase = phase;
    // A forced kind changes this one field; phase, picture and items go on showing the real state.
    f.kind = p->settings.forcedKind >= 0 ? static_cast<uint8_t>(p->settings.forcedKind)
                                         : KindOfPhase(phase);
    if (p->labelsOut)
        f.errors |= ErrorLabelsOut;
    if (p->coverOpen)
        f.errors |= ErrorCoverOpen;
    if (p->offline)
        f.errors |= ErrorOffline;
    bool levelKnown = p->level != ReplyLevelUnknown;
    bool levelLow = levelKnown && p->level <= LowLevelPercent;
    if (levelLow)
        f.warnings |= WarningLowLevel;
    if (!levelKnown)
        f.warnings |= WarningLevelUnknown;
    // After an idle step or a cancel neither flag is set, and both page numbers stay 0.
    if (p->job.active || p->job.done) {
        f.pagesDone = p->job.pagesDone;
        f.pagesTotal = p->job.pagesTotal;
    }
    f.counter = p->counter;
    f.level = p->level;
    // The low level picture replaces only the idle one: at level 8 an idle printer shows 10, a
    // printing one 2.
    f.picture = phase == PhaseIdle && levelLow ? PictureLevelLow : static_cast<uint8_t>(phase);
    f.jobId = p->job.id;
    f.sequence = p->replySequence;
    bool lockedByWork = phase == PhaseCancelling || maintenance;
    // A lock set by the scenario wins; 0 there means that the lock follows the printer's work.
    f.lock = p->settings.lock ? p->settings.lock : (lockedByWork ? 1 : 0);

    // The label and level items are present in every status; the others depend on the state.
    // Labels give either 0x41 with 0 or 0x40 with 1.
    AddItem(&f, p->labelsOut ? DocLabelsOut : DocLabelsLoaded, p->labelsOut ? 0 : 1);
    AddItem(&f, DocLevel, p->level);
    if (p->coverOpen)
        AddItem(&f, DocCoverOpen, 0);
    if (p->offline)
        AddItem(&f, DocOffline, 0);
    if (phase == PhaseReceiving)
        AddItem(&f, DocReceiving, 0);
    // Only the low byte fits: 300 pages done appear as 44.
    if (p->job.active)
        AddItem(&f, DocPrinting, static_cast<uint8_t>(p->job.pagesDone));
    if (phase == PhaseJobDone)
        AddItem(&f, DocJobDone, 0);
    if (p->paused)
        AddItem(&f, DocPaused, 0);
    if (phase == PhaseCancelling)
        AddItem(&f, DocCancelling, 0);
    if (levelLow)
        AddItem(&f, DocLowLevel, p->level);
    f.docItems.insert(f.docItems.end(), p->settings.extraDocItems.begin(),
                      p->settings.extraDocItems.end());
    f.hasDsc = true;
    f.dsc = p->settings.dsc ? p->settings.dsc : (maintenance ? 1 : 0);
    f.model = p->model;
    return f;
}
