// Job notifications of the language monitor: the bytes it writes into the
// monitor's mailslot, which the monitor hands to the analyzer unread. The format
// is described in job-notification-format.md beside this file. Plain C++.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint8_t JobNotificationMagic[4] = {'K', 'R', 'L', 'M'};
constexpr uint16_t JobNotificationVersion = 1;
constexpr size_t JobNotificationHeadSize = 28;
constexpr size_t JobNotificationMaxSize = 1024;   // one mailslot message of the monitor
// The format's limit on the document name; a 1024-byte message would have room
// for 498, so a reader checks the character count against this, not the size.
constexpr size_t JobDocumentMaxChars = 496;

enum JobEvent : uint16_t {
    JobStarted = 1,    // the spooler began sending the job to the printer
    JobSent = 2,       // every byte of the job has gone to the printer
    JobEnded = 3,      // the job left the spooler (printed, cancelled or deleted)
};

// Flags at offset 20.
constexpr uint32_t JobFlagLmol = 0x1;  // the language monitor runs in its "lmol" way

// The job shown: the last job the language monitor announced.
struct JobInfo {
    bool active;              // started and not yet ended
    uint32_t jobId;           // spooler job id
    uint32_t pages;           // 0 unknown
    size_t documentChars;
    char16_t document[JobDocumentMaxChars + 1];
};

struct JobNotification {
    JobEvent event;
    uint32_t jobId;
    uint32_t pages;
    uint32_t flags;  // JobFlagLmol
    size_t documentChars;
    char16_t document[JobDocumentMaxChars + 1];
};

// A notification; the document name (UTF-16, `chars` units) is cut to what fits.
JobNotification MakeJobNotification(JobEvent event, uint32_t jobId, uint32_t pages, const char16_t* document,
                                    size_t chars, uint32_t flags = 0);

// Reads one notification of `length` bytes (the notification's own length field).
// False when the bytes are not a whole notification of this format, a document
// name longer than JobDocumentMaxChars included.
bool ReadJobNotification(const uint8_t* data, size_t length, JobNotification* out);
// Writes one; returns its size, 0 when the document name does not fit.
size_t WriteJobNotification(const JobNotification& notification, uint8_t* buffer, size_t capacity);
// The job after a notification.
void ApplyJobNotification(const JobNotification& notification, JobInfo* job);
