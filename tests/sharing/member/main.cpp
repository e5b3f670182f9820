// quorvel-member: the program without its window. It signs in to a quorvel-server, keeps its cache in the
// folder it is given and runs the same core code the screens run (repositories, the expense forms' draft and
// split state, the expense and payment writers, the group page's loader), one command per line on standard
// input, one JSON answer per line on standard output. The sharing tests start several of these side by side.
//
//   quorvel-member --server https://127.0.0.1:PORT --cert server.crt --fingerprint AA:BB:... --cache DIR
//                  [--clock-offset SECONDS]
//
// Commands are JSON objects: {"cmd":"register","email":...,"password":...}. Answers carry "ok" and, when it
// is false, "error" and "code".

#include "features/expenses/expense_draft.h"
#include "features/expenses/expense_edit_splits.h"
#include "features/expenses/expense_form_members.h"
#include "features/expenses/expense_writer.h"
#include "features/expenses/firestore_expense_repository.h"
#include "features/expenses/firestore_expense_split_repository.h"
#include "features/groups/detail/group_detail_loader.h"
#include "features/groups/reports/total_balance_loader.h"
#include "features/groups/reports/total_balance_rows.h"
#include "features/payments/payment_writer.h"
#include "shared/auth/remote_auth_service.h"
#include "shared/models/currency.h"
#include "shared/models/money.h"
#include "shared/models/split_mode.h"
#include "shared/services/group_repository.h"
#include "shared/services/split_pipeline.h"
#include "shared/services/user_repository.h"
#include "shared/store/remote/rejection_text.h"
#include "shared/store/remote/remote_document_store.h"
#include "shared/store/remote/remote_endpoint.h"
#include "shared/store/remote/sync_monitor.h"
#include "shared/store/store_error.h"
#include "shared/store/value_json.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUrlQuery>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <thread>

namespace quorvel {
namespace {

// The wall clock moved by a fixed offset, to play a computer whose clock runs ahead or behind.
class OffsetClock : public Clock {
  public:
    // The offset is kept in microseconds, so -90 seconds becomes -90,000,000. It is added to each
    // reading, so the clock still runs at the system's pace.
    explicit OffsetClock(qint64 offsetSeconds) : offsetMicros_(offsetSeconds * 1'000'000) {}
    Timestamp now() const override {
        return Timestamp::fromMicros(Clock::system()->now().micros + offsetMicros_);
    }

  private:
    qint64 offsetMicros_;
};

// A refused command. The code goes into the answer's "code" and the message into its "error". The
// message is kept as UTF-8 in what(), which is why main turns it back with fromStdString.
class CommandError : public std::runtime_error {
  public:
    CommandError(const QString& code, const QString& message)
        : std::runtime_error(message.toStdString()), code_(code) {}
    const QString& code() const { return code_; }

  private:
    QString code_;
};

// Takes the answer by value and sets "ok" last, so a caller need not add it and cannot override
// it.
QJsonObject ok(QJsonObject answer = {}) {
    answer.insert(QStringLiteral("ok"), true);
    return answer;
}

// Reads a text the command cannot do without. A value that is no string, such as a number, reads
// as empty and is refused like a missing one.
QString required(const QJsonObject& command, const char* key) {
    const QString value = command.value(QLatin1String(key)).toString();
    if (value.isEmpty()) {
        throw CommandError(QStringLiteral("invalid-argument"), QStringLiteral("missing \"%1\"").arg(key));
    }
    return value;
}

// Milliseconds; a missing value, or one that is no whole number, gives one minute.
int timeoutOf(const QJsonObject& command) { return command.value(QStringLiteral("timeoutMs")).toInt(60000); }

QJsonArray splitsJson(const std::vector<ExpenseSplit>& splits) {
    QJsonArray array;
    for (const ExpenseSplit& split : splits) {
        array.append(QJsonObject{{QStringLiteral("user"), split.userId},
                                 {QStringLiteral("share"), split.shareAmount}});
    }
    return array;
}

// One signed-in user with his session, his cache and his connection. run() picks the method for a
// command, and most methods build the repository, loader or writer they need on the spot, over the
// shared store_, auth_ and clock_. store_ exists while there is a session, and is opened anew at
// each sign-in and each change between online and offline. Failures leave as exceptions and main
// turns them into answers.
class Member {
  public:
    // Members are initialised in the order they are declared, not as listed here. auth_ reads
    // endpoint_ and cacheFolder_, so both must stay declared above it; the parameters themselves
    // have been moved from by then.
    Member(std::shared_ptr<RemoteEndpoint> endpoint, std::shared_ptr<RemoteEndpoint> unreachable,
           std::shared_ptr<Clock> clock, QString cacheFolder)
        : endpoint_(std::move(endpoint)),
          unreachable_(std::move(unreachable)),
          clock_(std::move(clock)),
          cacheFolder_(std::move(cacheFolder)),
          auth_(std::make_shared<RemoteAuthService>(
              endpoint_, QDir(cacheFolder_).filePath(QStringLiteral("session.json")))) {
        // A session kept by an earlier run (one that was killed, say) is taken up again at once.
        if (auth_->session()) openStore();
    }

    QJsonObject run(const QJsonObject& command) {
        const QString name = command.value(QStringLiteral("cmd")).toString();
        if (name == QLatin1String("register")) return signIn(command, true);
        if (name == QLatin1String("sign-in")) return signIn(command, false);
        if (name == QLatin1String("offline")) return setOnline(false);
        if (name == QLatin1String("online")) return setOnline(true);
        // The commands above work without a store: signing in creates it, and going offline first
        // merely sets the flag that the next openStore() reads. The commands below use store_
        // without a check of their own, so a new command that needs it belongs under this line.
        if (!store_)
            throw CommandError(QStringLiteral("no-current-user"), QStringLiteral("Nobody is signed in"));
        if (name == QLatin1String("create-group")) return createGroup(command);
        if (name == QLatin1String("add-member")) return addMember(command);
        if (name == QLatin1String("remove-member")) return removeMember(command);
        if (name == QLatin1String("add-expense")) return addExpense(command);
        if (name == QLatin1String("edit-amount")) return editAmount(command);
        if (name == QLatin1String("edit-field")) return editField(command);
        if (name == QLatin1String("delete-expense")) return deleteExpense(command);
        if (name == QLatin1String("add-payment")) return addPayment(command);
        if (name == QLatin1String("expenses")) return expenses(command);
        if (name == QLatin1String("await-expense")) return awaitExpense(command);
        if (name == QLatin1String("has-group")) return hasGroup(command);
        if (name == QLatin1String("balances")) return balances(command);
        if (name == QLatin1String("names")) return names(command);
        if (name == QLatin1String("sync")) return sync(command);
        if (name == QLatin1String("status")) return status();
        if (name == QLatin1String("rejections")) return rejections();
        if (name == QLatin1String("reapply")) return reapply(command);
        throw CommandError(QStringLiteral("invalid-argument"),
                           QStringLiteral("unknown command \"%1\"").arg(name));
    }

  private:
    std::shared_ptr<DocumentDatabase> db() const { return store_; }
    // Empty while nobody is signed in.
    QString uid() const { return auth_->session() ? auth_->session()->uid : QString(); }

    // Opens the cache of the signed-in user, over the real endpoint or the unreachable one as
    // offline_ says. Without a session store_ stays null, which is what run() checks.
    void openStore() {
        store_.reset();  // one program per cache file: the old one stops before the next opens it
        const std::optional<RemoteAuthService::Session> session = auth_->session();
        if (!session) return;
        RemoteDocumentStore::Options options;
        // Retries stay short, so that a member finds a restarted server within a second or so.
        options.retryFirst = std::chrono::milliseconds(100);
        options.retryLimit = std::chrono::milliseconds(1000);
        // The name comes from the real server's address even while offline. Taken from the
        // unreachable endpoint, it would name another file, and the member would lose sight of its
        // cache when switching.
        const QString cachePath =
            QDir(cacheFolder_)
                .filePath(RemoteDocumentStore::cacheFileName(endpoint_->baseUrl(), session->uid));
        // The id and token are fixed at this point, so a new sign-in has to open the store again.
        store_ = RemoteDocumentStore::open(cachePath, offline_ ? unreachable_ : endpoint_,
                                           {session->uid, session->token}, clock_, options);
    }

    // Serves both "register" and "sign-in". Both texts are checked before the server is asked, and
    // a display name is used for a new account and ignored otherwise.
    QJsonObject signIn(const QJsonObject& command, bool newAccount) {
        const QString email = required(command, "email");
        const QString password = required(command, "password");
        const AuthUser user = newAccount ? auth_->createUserWithEmailAndPassword(email, password)
                                         : auth_->signInWithEmailAndPassword(email, password);
        const QString displayName = command.value(QStringLiteral("displayName")).toString();
        if (newAccount && !displayName.isEmpty()) auth_->updateDisplayName(displayName);
        // Must come before the profile is set up, since the repository is handed store_; before
        // this call it is null or belongs to the earlier session.
        openStore();
        // As the program does after every sign-in: the user's own document, found by his address.
        UserRepository(store_, auth_, clock_).initUserProfile(email);
        return ok({{QStringLiteral("uid"), user.uid}, {QStringLiteral("cache"), cachePath()}});
    }

    // Builds the path in the same way as openStore(), and the two must stay alike, because callers
    // are told this is the file in use. Empty without a store.
    QString cachePath() const {
        return store_ ? QDir(cacheFolder_)
                            .filePath(RemoteDocumentStore::cacheFileName(endpoint_->baseUrl(), uid()))
                      : QString();
    }

    // Switching closes the store and opens it again on the same cache file with the other
    // endpoint. Before a sign-in just the flag changes, and the command still succeeds.
    QJsonObject setOnline(bool online) {
        offline_ = !online;
        openStore();
        return ok();
    }

    // The currency falls back to GBP and the type is fixed; a missing name is refused.
    QJsonObject createGroup(const QJsonObject& command) {
        const QString id =
            GroupRepository(store_, auth_)
                .createGroup(command.value(QStringLiteral("currency")).toString(QStringLiteral("GBP")),
                             required(command, "name"), GroupType::home);
        return ok({{QStringLiteral("group"), id}});
    }

    // The add-members screen's way: find the user by his address, then add his id to the group.
    QString userByEmail(const QString& email) {
        // Both sides are trimmed and put in lower case before they are compared, so blanks and
        // capitals make no difference.
        const QString wanted = email.trimmed().toLower();
        for (const User& user : UserRepository(store_, auth_, clock_).searchUsers(email)) {
            // The search may return more than the one user wanted, so an exact match is still
            // required.
            if (user.email.trimmed().toLower() == wanted) return user.id;
        }
        // Other users' documents are no part of this member's cache: ask the server's user search.
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("emailPrefix"), wanted);
        // Asks the real endpoint itself and not the store, so offline_ has no bearing on this
        // request.
        const RemoteReply reply =
            endpoint_->request("GET", QStringLiteral("/v1/users?") + query.toString(QUrl::FullyEncoded), {},
                               auth_->session()->token);
        // The server's own code and message become the command's answer.
        if (reply.status != 200) throw CommandError(reply.errorCode(), reply.errorMessage());
        for (const QJsonValue& found : reply.json().value(QStringLiteral("users")).toArray()) {
            const QJsonObject user = found.toObject();
            const ValueMap fields = ValueJson::decodeMap(user.value(QStringLiteral("fields")).toObject());
            // The query goes by prefix, so a longer address that begins with the wanted one can
            // come back too; the full comparison drops it.
            if (fields.value(QStringLiteral("email")).toString().trimmed().toLower() == wanted) {
                // The id is the last part of the document path: "users/u1" gives "u1".
                return user.value(QStringLiteral("path")).toString().section(QLatin1Char('/'), -1);
            }
        }
        throw CommandError(QStringLiteral("not-found"), QStringLiteral("No user with the address ") + email);
    }

    QJsonObject addMember(const QJsonObject& command) {
        // The user is looked up before the group is read from the command, so an unknown address
        // is reported first when both are wrong.
        const QString id = userByEmail(required(command, "email"));
        GroupRepository(store_, auth_).addMember(required(command, "group"), id);
        return ok({{QStringLiteral("uid"), id}});
    }

    QJsonObject removeMember(const QJsonObject& command) {
        GroupRepository(store_, auth_).removeMember(required(command, "group"), required(command, "uid"));
        return ok();
    }

    // The members an expense form of the group lists, as it loads them.
    ExpenseFormMembers formMembers(const QString& groupId) {
        const std::optional<DocumentSnapshot> group = GroupRepository(store_, auth_).getGroup(groupId);
        // A group missing from the store and a snapshot of a document that does not exist are
        // answered alike.
        if (!group || !group->exists())
            throw CommandError(QStringLiteral("not-found"), QStringLiteral("No such group"));
        const QString typeName = GroupTypeX::name(Group::typeOf(group->data()));
        return ExpenseFormMembers::load({store_, auth_, clock_}, groupId, typeName);
    }

    QString homeCurrency() const { return UserRepository(store_, auth_, clock_).getDefaultCurrency(); }

    // The add-expense screen's save: the members as its form loads them, the split the form shows, written
    // with its activity line in one batch.
    QJsonObject addExpense(const QJsonObject& command) {
        // Fills the draft, describes the split, lets the draft work out what to save, and writes
        // that. Nothing is written until the draft has accepted the input, so a refusal leaves the
        // group as it was.
        const QString groupId = required(command, "group");
        const ExpenseFormMembers members = formMembers(groupId);

        ExpenseDraft draft;
        draft.title = required(command, "title");
        draft.amount = command.value(QStringLiteral("amount")).toDouble();
        // Taken from the member's own clock, so a --clock-offset shows in the expense's date.
        draft.date = clock_->nowDateTime();
        draft.currencyCode = command.value(QStringLiteral("currency")).toString(QStringLiteral("GBP"));
        draft.currencySymbol = currencyFromCodeOrDefault(draft.currencyCode).symbol;
        draft.homeCurrency = homeCurrency();
        // Set only when given; otherwise the draft keeps the rate it was created with.
        if (command.contains(QStringLiteral("rate")))
            draft.rate = command.value(QStringLiteral("rate")).toDouble();
        draft.actorId = uid();
        // A missing amount, or one that is no number, reads as 0 and is refused here as well.
        if (!(draft.amount > 0)) {
            throw CommandError(QStringLiteral("invalid-argument"),
                               QStringLiteral("The amount must be above 0"));
        }

        SplitPipelineInputs inputs;
        inputs.total = draft.amount;
        // Without a payer in the command, the one the form would preselect is used.
        inputs.payer = command.value(QStringLiteral("payer")).toString(members.payer);
        // An unknown mode name is no error; it falls back to an equal split.
        inputs.mode =
            splitModeFromName(command.value(QStringLiteral("mode")).toString(QStringLiteral("equal")))
                .value_or(SplitMode::equal);
        inputs.memberRates = members.rates;
        inputs.budgetUsed = members.budgetUsed;
        // The presence of the key decides, not its content: an empty list is passed on as no
        // participants, and the form's ticked members are used only when the key is missing.
        if (command.contains(QStringLiteral("participants"))) {
            for (const QJsonValue& id : command.value(QStringLiteral("participants")).toArray()) {
                inputs.participants << id.toString();
            }
        } else {
            inputs.participants = members.ticked;
        }
        // Keyed by user id. Amounts and percentages are both passed on whatever the mode is.
        const QJsonObject amounts = command.value(QStringLiteral("amounts")).toObject();
        for (auto it = amounts.begin(); it != amounts.end(); ++it)
            inputs.typedAmounts.insert(it.key(), it.value().toDouble());
        const QJsonObject percentages = command.value(QStringLiteral("percentages")).toObject();
        for (auto it = percentages.begin(); it != percentages.end(); ++it) {
            inputs.typedPercentages.insert(it.key(), it.value().toDouble());
        }
        // The split has to be in the draft before added() is called, because that call produces
        // the splits to write along with the expense and its activity.
        draft.takeSplit(inputs);
        const ExpenseDraft::Save save = draft.added(groupId);
        if (save.error) throw CommandError(QStringLiteral("invalid-argument"), *save.error);
        const QString id =
            ExpenseWriter(store_, clock_).addExpense(groupId, save.expense, save.splits, save.activity);
        // The shares answered are those handed to the writer, not read back from the store.
        return ok({{QStringLiteral("expense"), id}, {QStringLiteral("splits"), splitsJson(save.splits)}});
    }

    // Reads one expense from the store; one that does not exist ends the command with "not-found",
    // so callers can rely on a real expense.
    Expense readExpense(const QString& groupId, const QString& expenseId) {
        const DocumentSnapshot doc =
            store_->doc(FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/') + expenseId)
                .get();
        if (!doc.exists()) throw CommandError(QStringLiteral("not-found"), QStringLiteral("No such expense"));
        return Expense::fromFirestore(doc.id(), doc.data(), *clock_);
    }

    // What the edit screen holds once it has opened an expense: the expense and its splits as loaded, its
    // fields, and its member section with the split reopened as the form reopens it.
    struct OpenedExpense {
        // expense and splits stay as loaded and serve as the base an edit is compared with;
        // changes go into split and draft.
        Expense expense;
        std::vector<ExpenseSplit> splits;
        ExpenseSplitEditorModel split{ExpenseSplitEditorModel::Kind::edit};
        ExpenseDraft draft;
        // The split as it stood on opening, so that a save can tell a changed split from an
        // untouched one.
        std::optional<SplitResult> openedSplit;
    };
    OpenedExpense openExpense(const QString& groupId, const QString& expenseId) {
        // Builds the state of the edit screen step by step. The expense comes first, since its
        // splits, its payer and its total all feed the split editor, and the draft comes last,
        // since it takes over the editor's result.
        OpenedExpense opened;
        opened.expense = readExpense(groupId, expenseId);
        const ExpenseFormMembers members = formMembers(groupId);
        QStringList memberIds;
        for (const User& user : members.users) memberIds << user.id;
        const ExpenseEditSplits loaded =
            ExpenseEditSplits::load({store_, auth_, clock_}, groupId, opened.expense, memberIds);
        // Has to happen before the draft is opened from the expense, or the draft would start from
        // the expense without the stored setup.
        if (loaded.stored) opened.expense.splitSetup = loaded.stored->splitSetup;
        opened.splits = loaded.splits;
        // The editor is told the members, the payer, the rounding rule, the total and the budget
        // used before the reopened split is applied to it.
        opened.split.setMembers(members.users);
        opened.split.setPayer(opened.expense.paidBy);
        opened.split.setRoundingPolicy(opened.expense.roundingPolicy);
        opened.split.setTotalText(Money::number(opened.expense.totalAmount));
        opened.split.setBudgetUsed(loaded.budgetUsed);
        opened.split.applyReopened(loaded.reopened);
        opened.draft = ExpenseDraft::opening(opened.expense, homeCurrency());
        opened.draft.actorId = uid();
        opened.draft.takeSplit(opened.split);
        // Copied after takeSplit(), so it holds the split as the editor yields it. An edit that
        // leaves the split alone then compares like with like.
        opened.openedSplit = opened.draft.split;
        return opened;
    }

    // The edit screen's save, through the writer that stores only what changed (extra: fields the form
    // does not show, set on what it saves). Answers the splits and whether anything was written.
    QJsonObject saveEdit(const QString& groupId, const OpenedExpense& opened,
                         const std::function<void(Expense&)>& extra = {}) {
        // Gets both the opened state and the present draft, and works out from them what to save
        // or why it cannot be saved.
        ExpenseDraft::Save save =
            opened.draft.edited(groupId, opened.expense, opened.splits, opened.openedSplit);
        if (save.error) throw CommandError(QStringLiteral("invalid-argument"), *save.error);
        // Runs after the draft has made the splits and the activity line, so neither reflects what
        // extra changes; the writer still sees it, as it compares the opened expense with this
        // one.
        if (extra) extra(save.expense);
        const bool written = ExpenseWriter(store_, clock_)
                                 .updateExpense(groupId, opened.expense, opened.splits, save.expense,
                                                save.splits, save.activity);
        return ok(
            {{QStringLiteral("splits"), splitsJson(save.splits)}, {QStringLiteral("written"), written}});
    }

    // The edit screen's save of a new amount: the split it reopened, over the new total.
    QJsonObject editAmount(const QJsonObject& command) {
        const QString groupId = required(command, "group");
        OpenedExpense opened = openExpense(groupId, required(command, "expense"));
        const double amount = command.value(QStringLiteral("amount")).toDouble();
        // Zero, a negative number and a missing amount are refused before anything is changed or
        // written.
        if (!(amount > 0)) {
            throw CommandError(QStringLiteral("invalid-argument"),
                               QStringLiteral("The amount must be above 0"));
        }
        // The total is held in two places, the draft and the split editor, and both must change
        // before the split is taken again. Going from 30 to 45 without the last step, the draft
        // would have the amount 45 and still the split taken over 30. openedSplit keeps the old
        // split for the comparison.
        opened.draft.amount = amount;
        opened.split.setTotalText(Money::number(amount));
        opened.draft.takeSplit(opened.split);
        return saveEdit(groupId, opened);
    }

    // The edit screen's save of one changed field (the title; the category and the notes, which the form
    // does not show, as another program would change them), the rest as opened.
    QJsonObject editField(const QJsonObject& command) {
        const QString groupId = required(command, "group");
        OpenedExpense opened = openExpense(groupId, required(command, "expense"));
        const QString field = required(command, "field");
        // A missing value reads as empty, so leaving it out clears the field.
        const QString value = command.value(QStringLiteral("value")).toString();
        if (field == QLatin1String("title")) {
            opened.draft.title = value;
            return saveEdit(groupId, opened);
        }
        // The lambda holds value by reference, which works because saveEdit() runs it before
        // returning.
        if (field == QLatin1String("category"))
            return saveEdit(groupId, opened, [&value](Expense& changed) { changed.category = value; });
        if (field == QLatin1String("notes")) {
            return saveEdit(groupId, opened, [&value](Expense& changed) {
                // Empty notes are stored as no notes at all, not as an empty text.
                changed.notes = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
            });
        }
        // Reached before any save, so an unknown field changes nothing.
        throw CommandError(QStringLiteral("invalid-argument"),
                           QStringLiteral("The edit form has no field \"%1\"").arg(field));
    }

    QJsonObject deleteExpense(const QJsonObject& command) {
        const QString groupId = required(command, "group");
        const QString expenseId = required(command, "expense");
        // Read before the deletion for two reasons: the activity line needs the title, and an
        // expense that does not exist is reported instead of deleted.
        const Expense expense = readExpense(groupId, expenseId);
        GroupActivity activity;
        activity.type = ActivityType::expenseDeleted;
        activity.actorId = uid();
        activity.description = QStringLiteral("Deleted \"") + expense.title + QLatin1Char('"');
        ExpenseWriter(store_, clock_).deleteExpense(groupId, expenseId, activity);
        return ok();
    }

    // The group page's "Record payment" of a settlement, named and priced as the page shows it to this
    // member.
    QJsonObject addPayment(const QJsonObject& command) {
        const QString groupId = required(command, "group");
        const Settlement settlement{required(command, "from"), required(command, "to"),
                                    command.value(QStringLiteral("amount")).toDouble()};
        // The payment is recorded from the view derived for this user, the same load and derive
        // steps that answer "balances" and "names".
        const GroupDetailView view =
            GroupDetailLoader::derive(GroupDetailLoader(store_, auth_, clock_).load(groupId), uid());
        const Payment payment =
            PaymentWriter(store_, clock_).recordPayment(groupId, PaymentRecord::of(view, settlement), uid());
        return ok({{QStringLiteral("payment"), payment.id}});
    }

    QJsonObject expenses(const QJsonObject& command) {
        const QString groupId = required(command, "group");
        const FirestoreExpenseSplitRepository splitRepository(store_);
        QJsonArray list;
        // The splits are read separately for each expense, by its id.
        for (const Expense& expense : FirestoreExpenseRepository(store_, clock_).getExpenses(groupId)) {
            // The creation time as stored: the server's, or this computer's estimate until the server's
            // arrives.
            const std::optional<Timestamp> created =
                store_->doc(FirestoreExpenseRepository::expensesPath(groupId) + QLatin1Char('/') + expense.id)
                    .get()
                    .get(QStringLiteral("createdAt"))
                    .toTimestamp();
            // The time goes out as text, so a reader that keeps JSON numbers as floating point
            // loses no digits of the microseconds. It is empty when the document has no time yet.
            list.append(QJsonObject{
                {QStringLiteral("id"), expense.id},
                {QStringLiteral("createdAt"), created ? QString::number(created->micros) : QString()},
                {QStringLiteral("title"), expense.title},
                {QStringLiteral("category"), expense.category},
                {QStringLiteral("amount"), expense.totalAmount},
                {QStringLiteral("currency"), expense.currencyCode},
                {QStringLiteral("splits"),
                 splitsJson(splitRepository.getSplitsForExpense(groupId, expense.id))}});
        }
        return ok({{QStringLiteral("expenses"), list}});
    }

    // Waits, reading the cache as a screen's live read sees it, until the expense exists (or, with "field"
    // and "value", until that field holds the value); answers how long that took.
    QJsonObject awaitExpense(const QJsonObject& command) {
        const QString path = FirestoreExpenseRepository::expensesPath(required(command, "group")) +
                             QLatin1Char('/') + required(command, "expense");
        const QString field = command.value(QStringLiteral("field")).toString();
        const QString wanted = command.value(QStringLiteral("value")).toString();
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            // The document is read before the time is checked, so it is looked at at least once
            // even with a timeout of 0. This thread processes no events while it waits, so the
            // change has to reach the store from another thread.
            const DocumentSnapshot doc = store_->doc(path).get();
            if (doc.exists() && (field.isEmpty() || doc.get(field).toString() == wanted)) {
                return ok({{QStringLiteral("found"), true}, {QStringLiteral("waitedMs"), waited.elapsed()}});
            }
            // Running out of time is a normal answer with "found" false, not an error as it is in
            // sync().
            if (waited.elapsed() > timeoutOf(command)) return ok({{QStringLiteral("found"), false}});
            // A short pause keeps the loop from using a whole core, and limits how finely waitedMs
            // can tell times apart.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }

    // Answers what this member's store holds, so a group others have created stays absent until it
    // has arrived here.
    QJsonObject hasGroup(const QJsonObject& command) {
        const DocumentSnapshot doc =
            store_->doc(QStringLiteral("groups/") + required(command, "group")).get();
        return ok({{QStringLiteral("exists"), doc.exists()}});
    }

    // The numbers the group page shows: its loader's data, derived for the signed-in user.
    QJsonObject balances(const QJsonObject& command) {
        const GroupDetailData data =
            GroupDetailLoader(store_, auth_, clock_).load(required(command, "group"));
        // load() gathers the data and derive() works out the figures for one user, so the same
        // data can give another member another view.
        const GroupDetailView view = GroupDetailLoader::derive(data, uid());
        QJsonObject balances;
        // An object keyed by user id, so a caller looks a member up without depending on the
        // order.
        for (const Balance& balance : view.balances) balances.insert(balance.userId, balance.amount);
        QJsonArray settlements;
        for (const Settlement& settlement : view.settlements) {
            settlements.append(QJsonObject{{QStringLiteral("from"), settlement.fromUserId},
                                           {QStringLiteral("to"), settlement.toUserId},
                                           {QStringLiteral("amount"), settlement.amount}});
        }
        return ok({{QStringLiteral("currency"), view.displayCurrency},
                   {QStringLiteral("balances"), balances},
                   {QStringLiteral("settlements"), settlements}});
    }

    // Who the group page and the total-balance screen name: the members, each expense's payer, each
    // settlement ("Ana pays Ben") and the total-balance rows, as their texts read.
    QJsonObject names(const QJsonObject& command) {
        const GroupDetailView view = GroupDetailLoader::derive(
            GroupDetailLoader(store_, auth_, clock_).load(required(command, "group")), uid());
        QJsonArray members;
        // Names go through the view's nameOf(), so the answer has the names as this user sees them
        // and not the raw fields of the user documents.
        for (const User& user : view.users) members.append(view.nameOf(user.id));
        QJsonArray payers;
        for (const GroupDetailExpenseRow& row : view.expenses) {
            payers.append(QJsonObject{{QStringLiteral("title"), row.expense.title},
                                      {QStringLiteral("payer"), row.payerName}});
        }
        QJsonArray settlements;
        for (const Settlement& settlement : view.settlements) {
            settlements.append(view.nameOf(settlement.fromUserId) + QStringLiteral(" pays ") +
                               view.nameOf(settlement.toUserId));
        }
        QJsonArray totals;
        for (const TotalBalanceRows::Row& row :
             TotalBalanceRows::build(TotalBalanceLoader({store_, auth_, clock_}).load())) {
            // Rows of other kinds are left out, so the list has just the lines with a title and an
            // amount to compare.
            if (row.kind == TotalBalanceRows::Kind::settlement || row.kind == TotalBalanceRows::Kind::balance)
                totals.append(row.title + QStringLiteral(" ") + row.amount);
        }
        return ok({{QStringLiteral("members"), members},
                   {QStringLiteral("payers"), payers},
                   {QStringLiteral("settlements"), settlements},
                   {QStringLiteral("totals"), totals}});
    }

    // Until nothing waits to be sent, then one pull so that others' changes are in as well.
    QJsonObject sync(const QJsonObject& command) {
        QElapsedTimer waited;
        waited.start();
        // Starts the sending; the loop then watches the count until it reaches 0 or the time is
        // up. A member that is offline with something pending therefore ends in
        // "deadline-exceeded".
        store_->syncNow();
        while (store_->pendingCount() > 0) {
            if (waited.elapsed() > timeoutOf(command)) {
                throw CommandError(QStringLiteral("deadline-exceeded"),
                                   QStringLiteral("%1 batches still to send").arg(store_->pendingCount()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Comes after the queue is empty, so the pull is made when the member's own changes have
        // left it.
        store_->pullNow();
        return status();
    }

    // Also the answer to "sync", so a caller sees at once whether a batch was refused. "rejected"
    // counts every refused batch, including those already settled.
    QJsonObject status() {
        const RemoteDocumentStore::Status state = store_->status();
        return ok({{QStringLiteral("pending"), store_->pendingCount()},
                   {QStringLiteral("online"), state.online},
                   {QStringLiteral("problem"), state.problem},
                   {QStringLiteral("rejected"), static_cast<int>(store_->rejectedBatches().size())},
                   {QStringLiteral("uid"), uid()},
                   {QStringLiteral("cache"), cachePath()}});
    }

    // Every refused batch, with the sentence the window shows, whether it is still listed (neither re-applied
    // nor dismissed) and whether it offers "Re-apply".
    QJsonObject rejections() {
        // Two lists are read: rejectedBatches() for the full record and openRejections() for those
        // still on offer. The set of ids lets each entry of the first say whether it is in the
        // second.
        QSet<qint64> listed;
        for (const RemoteDocumentStore::Rejection& rejection : store_->openRejections())
            listed.insert(rejection.mutationId);
        QJsonArray list;
        for (const RemoteDocumentStore::Rejection& rejection : store_->rejectedBatches()) {
            QJsonArray paths;
            for (const WriteOperation& write : rejection.writes) paths.append(write.documentPath);
            list.append(QJsonObject{{QStringLiteral("mutationId"), rejection.mutationId},
                                    {QStringLiteral("code"), rejection.code},
                                    {QStringLiteral("message"), rejection.message},
                                    {QStringLiteral("paths"), paths},
                                    {QStringLiteral("listed"), listed.contains(rejection.mutationId)},
                                    {QStringLiteral("canReapply"), SyncMonitor::canReapply(rejection)}});
        }
        // The sentences cover the open ones, in the order of that list. "listed" is thus a list of
        // texts at the top level and a yes or no inside each entry.
        QJsonArray texts;
        for (const RemoteDocumentStore::Rejection& rejection : store_->openRejections())
            texts.append(RejectionText::describe(rejection));
        return ok({{QStringLiteral("rejections"), list}, {QStringLiteral("listed"), texts}});
    }

    // "Re-apply" on a listed refused change: written again on the server's current version, then settled.
    QJsonObject reapply(const QJsonObject& command) {
        // A missing id reads as 0 and normally ends in "not-found" below.
        const qint64 id = command.value(QStringLiteral("mutationId")).toInteger();
        // Only open ones are searched, so a change that was settled before cannot be written a
        // second time by repeating the command.
        for (const RemoteDocumentStore::Rejection& rejection : store_->openRejections()) {
            if (rejection.mutationId != id) continue;
            if (!SyncMonitor::canReapply(rejection)) {
                throw CommandError(QStringLiteral("failed-precondition"),
                                   QStringLiteral("This change cannot be written again"));
            }
            // Written first and settled second: if the writing throws, the change stays listed and
            // can be tried again. Returning straight afterwards matters too, since settling
            // changes the list being walked.
            SyncMonitor::reapplyOn(*store_, rejection);
            store_->settleRejection(id);
            return ok();
        }
        throw CommandError(QStringLiteral("not-found"), QStringLiteral("No such refused change is listed"));
    }

    std::shared_ptr<RemoteEndpoint> endpoint_;
    // Takes the place of endpoint_ in the store while offline_ is set; signing in and the user
    // search still go to endpoint_.
    std::shared_ptr<RemoteEndpoint> unreachable_;
    std::shared_ptr<Clock> clock_;
    QString cacheFolder_;
    std::shared_ptr<RemoteAuthService> auth_;
    // Null while nobody is signed in. openStore() is the one place that sets it.
    std::shared_ptr<RemoteDocumentStore> store_;
    bool offline_ = false;
};

// Compact JSON has no line breaks, those inside texts being escaped, so one answer is one line.
// std::endl also flushes; without it an answer could sit in the buffer of a pipe while the caller
// waits for it.
void answer(const QJsonObject& object) {
    std::cout << QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString() << std::endl;
}

// The counterpart of ok(), for answers with "ok" false.
QJsonObject failure(const QString& code, const QString& message) {
    return {
        {QStringLiteral("ok"), false}, {QStringLiteral("code"), code}, {QStringLiteral("error"), message}};
}

}  // namespace
}  // namespace quorvel

// Reads the options, builds the member, then answers line by line until "quit" or the end of the
// input. The exit code is 0 after either of these, 1 when the set-up throws and 2 when a needed
// option is missing or the certificate cannot be read.
int main(int argc, char** argv) {
    using namespace quorvel;
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption server(QStringLiteral("server"), QStringLiteral("The server's address."),
                                    QStringLiteral("url"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("The server's certificate (PEM)."),
                                  QStringLiteral("file"));
    const QCommandLineOption fingerprint(QStringLiteral("fingerprint"),
                                         QStringLiteral("Its SHA-256 fingerprint."), QStringLiteral("hex"));
    const QCommandLineOption cache(QStringLiteral("cache"),
                                   QStringLiteral("The folder of the cache and session."),
                                   QStringLiteral("folder"));
    const QCommandLineOption offset(QStringLiteral("clock-offset"),
                                    QStringLiteral("Seconds added to the clock."), QStringLiteral("seconds"),
                                    QStringLiteral("0"));
    parser.addOptions({server, cert, fingerprint, cache, offset});
    // Ends the program by itself when it meets an option it does not know.
    parser.process(app);

    QFile certificate(parser.value(cert));
    // Without --cert the file name is empty and opening fails, so this one check covers both a
    // missing option and an unreadable file.
    if (!certificate.open(QIODevice::ReadOnly) || parser.value(server).isEmpty() ||
        parser.value(cache).isEmpty()) {
        std::cerr << "usage: quorvel-member --server URL --cert FILE --fingerprint HEX --cache DIR "
                     "[--clock-offset S]\n";
        return 2;
    }
    const QByteArray pem = certificate.readAll();
    // The folder must exist before the member is built, because the session file and the cache are
    // placed in it.
    QDir().mkpath(parser.value(cache));
    try {
        auto endpoint =
            std::make_shared<RemoteEndpoint>(parser.value(server), pem, parser.value(fingerprint));
        // Nothing listens on port 1: "offline" is a server that cannot be reached.
        auto unreachable = std::make_shared<RemoteEndpoint>(QStringLiteral("https://127.0.0.1:1"), pem,
                                                            parser.value(fingerprint));
        // An offset that is no whole number reads as 0. The constructor may already open a store
        // for a kept session, so an error there goes to the outer catch and ends the program.
        Member member(endpoint, unreachable, std::make_shared<OffsetClock>(parser.value(offset).toLongLong()),
                      parser.value(cache));
        // Sent once the member is built, so a caller can wait for this line before sending
        // commands.
        answer(ok({{QStringLiteral("ready"), true}}));
        std::string line;
        while (std::getline(std::cin, line)) {
            QJsonParseError error;
            const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
            // Broken JSON, an empty line and JSON that is no object all get an answer as well, so
            // a caller can count on one answer for each line sent.
            if (!document.isObject()) {
                answer(failure(QStringLiteral("invalid-argument"), error.errorString()));
                continue;
            }
            const QJsonObject command = document.object();
            // Handled here and not in run(), since it has to leave the loop; it works without a
            // sign-in.
            if (command.value(QStringLiteral("cmd")).toString() == QLatin1String("quit")) {
                answer(ok());
                break;
            }
            // A failed command is answered and the loop goes on. The catches go from the special
            // to the general: CommandError is also a std::exception, and caught as one it would
            // lose its code and be answered as "internal".
            try {
                answer(member.run(command));
            } catch (const CommandError& e) {
                answer(failure(e.code(), QString::fromStdString(e.what())));
            } catch (const StoreError& e) {
                answer(failure(e.code(), e.message()));
            } catch (const std::exception& e) {
                answer(failure(QStringLiteral("internal"), QString::fromUtf8(e.what())));
            }
        }
    } catch (const std::exception& e) {
        // Reached when building the endpoints or the member fails; the caller gets this line in
        // place of "ready".
        answer(failure(QStringLiteral("internal"), QString::fromUtf8(e.what())));
        return 1;
    }
    return 0;
}
