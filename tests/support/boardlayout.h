#pragma once

#include "plotboarderror.h"
#include "plotboardsnapshot.h"

#include <QStringList>

#include <exception>
#include <functional>

// Small readers for test assertions.
namespace TestText {

// Rows and post ids as text: "A[101,102] _ungrouped[]".
inline QString layout(const PlotboardSnapshot& snapshot) {
    QStringList rows;
    for (const PlotboardRow& row : snapshot.rows) {
        QStringList ids;
        for (const PlotboardPost& post : row.posts)
            ids << QString::number(post.id);
        rows << row.id + u'[' + ids.join(u',') + u']';
    }
    return rows.join(u' ');
}

// What the user would be shown for the error `action` throws; "no error" when it throws none.
inline QString errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::exception& error) {
        return localizedDescription(error);
    }
    return QStringLiteral("no error");
}

} // namespace TestText
