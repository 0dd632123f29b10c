#pragma once

#include "keyedlistmodel.h"
#include "plotboardrow.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

class AppModel;
class PostListModel;

// One band of the expanded grid: a section with its posts.
struct GridBand {
    QString sectionID;
    // The row id, or "—" for the Unsorted row; empty for a row made in the app, whose id is
    // made from its title and says nothing more.
    QString label;
    QString title;
    QString description;
    QList<PlotboardPost> posts;
    bool isAlternate = false;
    qint64 appendPosition = 0;
    bool isRow = false;    // a row the crew may edit (not Unsorted, not the new row's band)
    bool isNewRow = false; // edit mode's band for a new row
    bool canMoveUp = false;
    bool canMoveDown = false;
    // A past show's row: no "+" card, and no line at all without posts.
    bool isReadOnly = false;

    friend bool operator==(const GridBand&, const GridBand&) = default;
};

// One line of cards of a band: the posts from `firstPost` on that fit in a line, and the "+" card
// when the band ends in this line.
struct GridLine {
    int bandIndex = 0;
    int lineIndex = 0;
    int lineCount = 1; // of the band
    int firstPost = 0;
    QList<PlotboardPost> posts;
    bool hasAddCard = false;

    QString key(const QList<GridBand>& bands) const;
    friend bool operator==(const GridLine&, const GridLine&) = default;
};

// The expanded grid as a list of lines of cards, so that the grid builds only the lines in sight
// however long a band is. It shows the model's shown rows: the whole board, or while finding a
// post only what was found. The bands: the rows that have posts or were made as rows, in order; in
// edit mode one more, empty, for a new row; the Unsorted row last (even when empty). Reloads and
// new column counts update lines in place: a line whose cards did not change keeps them; each
// line's posts are a PostListModel that updates its own cards in place in turn.
class GridLineModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(AppModel* model READ model WRITE setModel NOTIFY modelChanged)
    // Cards per line; the view sets it from its width and the card size.
    Q_PROPERTY(int columns READ columns WRITE setColumns NOTIFY columnsChanged)
    Q_PROPERTY(int count READ rowCount NOTIFY countChanged)

public:
    enum Role {
        SectionIDRole = Qt::UserRole + 200,
        LabelRole,
        TitleRole,
        DescriptionRole,
        IsAlternateRole,
        AppendPositionRole,
        BandIndexRole,
        BandPostCountRole,
        LineIndexRole,
        LineCountRole,
        FirstPostRole,
        PostsRole,
        HasAddCardRole,
        IsRowRole,
        IsNewRowRole,
        CanMoveUpRole,
        CanMoveDownRole,
    };

    explicit GridLineModel(QObject* parent = nullptr);
    ~GridLineModel() override;

    static QList<GridBand> bands(const QList<PlotboardRow>& rows, bool isEditingGrid);
    // The bands of the rows shown (while finding a post, only some of the board's posts): where a
    // post goes at a band's end, and the new row's id, come from the whole board.
    static QList<GridBand> bands(const QList<PlotboardRow>& shown, const QList<PlotboardRow>& board,
                                 bool isEditingGrid);
    // Where a post added at the end of a band goes: past the largest place taken.
    static qint64 appendPosition(const QString& sectionID, const QList<PlotboardPost>& posts);
    static QList<GridLine> lines(const QList<GridBand>& bands, int columns);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    AppModel* model() const { return m_model; }
    void setModel(AppModel* model);
    int columns() const { return m_columns; }
    void setColumns(int columns);
    void setBands(const QList<GridBand>& bands);
    const QList<GridBand>& bands() const { return m_bands; }
    const QList<GridLine>& entries() const { return m_lines; }
    // The first line of a section's band, or -1.
    Q_INVOKABLE int firstLineOf(const QString& sectionID) const;
    // The line holding a post's card, or -1.
    Q_INVOKABLE int lineOfPost(const QString& postID) const;

signals:
    void modelChanged();
    void columnsChanged();
    void countChanged();

private:
    void update();
    void apply(const QList<GridLine>& next);

    QPointer<AppModel> m_model;
    // The shown rows the bands were last made from, so that an unchanged reload costs nothing.
    QList<PlotboardRow> m_source;
    QList<PlotboardRow> m_board; // the whole board they were shown from
    bool m_sourceEditing = false;
    int m_columns = 1;
    QList<GridBand> m_bands;
    QList<GridLine> m_lines;
    QStringList m_lineKeys;        // each line's key as it was applied
    QList<PostListModel*> m_posts; // children, one per line, in line order
};
