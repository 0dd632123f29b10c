#pragma once

#include "keyedlistmodel.h"
#include "plotboardrow.h"
#include "sidebarsectionheaderposition.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppModel;

// One entry of the sidebar's list: a section header, a post, or the drop zone ending a section.
struct SidebarListItem {
    enum class Kind { header, post, endZone };
    Kind kind = Kind::header;
    QString sectionID;
    std::optional<QString> previousSectionID; // headers: the section listed before
    QString title;
    QString description;
    bool showsDivider = false;
    int position = 0; // posts: index in the section; end zones: the section's post count
    PlotboardPost post;

    QString key() const;
    friend bool operator==(const SidebarListItem&, const SidebarListItem&) = default;
};

// The board as one flat list, so the sidebar builds only the entries on screen: the regular rows
// in order, then the Unsorted row; each as a header, its posts and an end drop zone. Reloads
// update the list in place (entries keep their delegates and the view its scroll position).
class SidebarListModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    Q_PROPERTY(QVariantList sections READ sections NOTIFY sectionsChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 100,
        SectionIDRole,
        PreviousSectionIDRole,
        IsFirstSectionRole,
        TitleRole,
        DescriptionRole,
        ShowsDividerRole,
        PositionRole,
    };

    using KeyedListModel::KeyedListModel;

    static QList<SidebarListItem> items(const QList<PlotboardRow>& rows);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    AppModel* model() const { return m_model; }
    void setModel(AppModel* model);
    void setRows(const QList<PlotboardRow>& rows);
    const QList<SidebarListItem>& entries() const { return m_items; }
    // The sections in list order, for the row picker: {id, title, count}.
    const QVariantList& sections() const { return m_sections; }

    // Where a scroll to a section lands: its first post, else its header; -1 when unknown.
    Q_INVOKABLE int sectionScrollIndex(const QString& sectionID) const;
    // The entry of a post (id as text); -1 when unknown.
    Q_INVOKABLE int postIndex(const QString& postID) const;

    // The entries that are section headers, in list order.
    Q_INVOKABLE QList<int> headerIndexes() const;
    // Every header's position for the visible-section rule. The list builds only the entries
    // near its visible area, so it measures those (`builtBottoms`: entry index → bottom edge)
    // and names the entry at its top edge; a header without a delegate lies before that entry
    // (far above the top) or after it (far below), keeping list order. Without a top entry the
    // unbuilt headers are left out.
    QList<SidebarSectionHeaderPosition> headerPositions(const QHash<int, double>& builtBottoms,
                                                        int topIndex) const;
    // The same for QML: keys are entry indexes as text; the result is what
    // SidebarController::reportHeaderPositions takes.
    Q_INVOKABLE QVariantList headerPositions(const QVariantMap& builtBottoms, int topIndex) const;

signals:
    void modelChanged();
    void sectionsChanged();

private:
    QPointer<AppModel> m_model;
    // The rows the list was last made from: a reload that found nothing changed hands back the
    // very same rows, and then there is nothing to do.
    QList<PlotboardRow> m_source;
    QList<SidebarListItem> m_items;
    QVariantList m_sections;
};
