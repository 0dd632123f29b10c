#pragma once

#include <QString>
#include <QUuid>

// A page the user sent from the browser and that is being added to the board.
struct PageSubmission {
    // Progress of a submission; only a failure carries a message.
    class State {
    public:
        enum class Kind { failed, sending, sent };

        static State failed(QString message) { return State(Kind::failed, std::move(message)); }
        static State sending() { return State(Kind::sending, {}); }
        static State sent() { return State(Kind::sent, {}); }

        Kind kind() const { return m_kind; }
        bool isFailed() const { return m_kind == Kind::failed; }
        // The message to show for a failed submission; empty in the other states.
        const QString& message() const { return m_message; }

        friend bool operator==(const State&, const State&) = default;

    private:
        State(Kind kind, QString message)
            : m_kind(kind)
            , m_message(std::move(message)) {}

        Kind m_kind;
        QString m_message;
    };

    QUuid id;
    QString link;
    State state = State::sending();

    const QUuid& identity() const { return id; }

    friend bool operator==(const PageSubmission&, const PageSubmission&) = default;
};
