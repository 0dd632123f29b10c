#pragma once

#include "archiverowmetadatarecord.h"
#include "boardanswers.h"
#include "boardassembly.h"
#include "plotboardsnapshot.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

// What the last board load read and made of it, shared by the copies of one SupabaseService. A
// reload whose three answers are byte for byte the same keeps the snapshot made last time, and an
// answer that did not change is not decoded again. Lives on the main thread.
struct BoardReadCache {
    // One read's last answer, and its entity tag for asking whether it changed.
    struct Answer {
        QUrl url;
        QByteArray body;
        QByteArray etag;

        bool answers(const QUrl& read) const { return !body.isNull() && url == read; }
    };

    Answer posts;
    Answer metadata;
    Answer articles;
    BoardAnswers::Posts postRows;
    QList<ArchiveRowMetadataRecord> metadataRows;
    BoardAssembly::ArticleIndex articleIndex;
    PlotboardSnapshot snapshot;
};
