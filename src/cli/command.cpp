/*
 * Implements the command tree: how nodes are linked, how sub-commands are built on demand, and how
 * flags and settings are looked up. Whatever reads children through commands() may trigger the
 * pending builder, even from a const method. Flag getters collect the scope anew on each call,
 * while streams, context and silence switches are searched from the command up to the root through
 * nearest.
 */
#include "cli/command.hpp"

#include <iostream>

namespace shelvora::cli {

Command& Command::addCommand(std::unique_ptr<Command> child) {
    child->parent_ = this;
    children_.push_back(std::move(child));
    // The reference stays valid as more children are added, since the vector moves the owning
    // pointers and not the commands.
    return *children_.back();
}

void Command::addCommandsLater(std::function<void(Command&)> add) {
    pendingChildren_ = std::move(add);
}

const std::vector<std::unique_ptr<Command>>& Command::commands() const {
    if (pendingChildren_) {
        // Taken out and cleared before it runs: `add` may itself call commands(), which would
        // otherwise start it again. The explicit nullptr is needed because a moved-from
        // std::function is not guaranteed to be empty.
        auto add = std::move(pendingChildren_);
        pendingChildren_ = nullptr;
        auto& self = const_cast<Command&>(*this);
        add(self);
        // When addDefaults has already passed this command, the children built just now have
        // missed it and are caught up here.
        if (defaultsAdded_) {
            for (auto& child : children_)
                child->addDefaults();
        }
    }
    return children_;
}

Command& Command::root() {
    Command* c = this;
    while (c->parent_ != nullptr)
        c = c->parent_;
    return *c;
}

const Command& Command::root() const {
    return const_cast<Command*>(this)->root();
}

std::string Command::name() const {
    // "set <name>" has its space at 3 and gives "set"; without a space find returns npos and the
    // whole text is the name.
    return use.substr(0, use.find(' '));
}

std::string Command::commandPath() const {
    if (parent_ == nullptr)
        return name();
    return parent_->commandPath() + " " + name();
}

bool Command::isAvailable() const {
    if (hidden || !deprecated.empty() || isHelpCommand_)
        return false;
    // A group without `run` counts only through its sub-commands, so this goes down the tree until
    // it meets a runnable one, building pending branches on the way.
    return runnable() || hasAvailableSubCommands();
}

std::string Command::examples() const {
    if (!example.empty())
        return example;
    std::string out;
    for (const auto& child : commands()) {
        if (!child->isAvailable())
            continue;
        std::string theirs = child->examples();
        if (theirs.empty())
            continue;
        if (!out.empty())
            out += '\n';
        // Only the first line of each child's text is kept. The child may be a group itself, in
        // which case its text was gathered the same way.
        out += theirs.substr(0, theirs.find('\n'));
    }
    return out;
}

bool Command::hasAvailableSubCommands() const {
    for (const auto& child : commands()) {
        if (child->isAvailable())
            return true;
    }
    return false;
}

Command* Command::findChild(std::string_view word) const {
    for (const auto& child : commands()) {
        // Children are tried in the order added, name and aliases together, so an earlier child's
        // alias wins over a later child's name.
        if (child->name() == word)
            return child.get();
        for (const auto& alias : child->aliases) {
            if (alias == word)
                return child.get();
        }
    }
    return nullptr;
}

FlagScope Command::flagScope() const {
    FlagScope scope;
    auto* self = const_cast<Command*>(this);
    for (auto& flag : self->flags_.all())
        scope.add(flag.get());
    // Starts at this command, so its own persistent flags come before those of its ancestors.
    for (Command* c = self; c != nullptr; c = c->parent_) {
        for (auto& flag : c->persistentFlags_.all())
            scope.add(flag.get());
    }
    return scope;
}

namespace {

FlagView viewOf(const Flag& flag) {
    return FlagView{flag.name(), flag.type(), flag.valueText(), flag.defaultText(), flag.changed()};
}

}  // namespace

bool Command::changed(std::string_view flag) const {
    // The scope is a temporary, but the flags belong to the commands' flag sets, so the pointer
    // stays usable after it is gone.
    const Flag* f = flagScope().byName(flag);
    return f != nullptr && f->changed();
}

std::string Command::getString(std::string_view flag) const {
    const Flag* f = flagScope().byName(flag);
    return f != nullptr && f->type() == FlagType::String ? f->stringValue() : std::string();
}

bool Command::getBool(std::string_view flag) const {
    const Flag* f = flagScope().byName(flag);
    return f != nullptr && f->type() == FlagType::Bool && f->boolValue();
}

std::int64_t Command::getInt(std::string_view flag) const {
    const Flag* f = flagScope().byName(flag);
    // An absent flag and one set to 0 both read as 0; changed() tells them apart.
    return f != nullptr && f->type() == FlagType::Int ? f->intValue() : 0;
}

std::vector<std::string> Command::getStringArray(std::string_view flag) const {
    const Flag* f = flagScope().byName(flag);
    if (f == nullptr || f->type() != FlagType::StringArray)
        return {};
    return f->arrayValue();
}

std::optional<FlagView> Command::lookupFlag(std::string_view flag) const {
    const Flag* f = flagScope().byName(flag);
    if (f == nullptr)
        return std::nullopt;
    return viewOf(*f);
}

std::vector<FlagView> Command::visibleFlags() const {
    std::vector<FlagView> views;
    for (const Flag* f : flagScope().flags())
        views.push_back(viewOf(*f));
    return views;
}

namespace {

// The first non-empty answer of `get` from `cmd` up to the root: settings made on a command
// apply to its whole subtree.
template <class Get>
auto nearest(const Command* cmd, Get get) -> decltype(get(*cmd)) {
    for (; cmd != nullptr; cmd = cmd->parent()) {
        // Null and false both count as no answer, so a false on a sub-command cannot undo a true
        // set further up.
        if (auto value = get(*cmd))
            return value;
    }
    return {};
}

}  // namespace

const core::Context& Command::context() const {
    // Static because a reference to it is returned, which has to outlive the call.
    static const core::Context background = core::Context::Background();
    const core::Context* ctx =
        nearest(this, [](const Command& c) { return c.context_ ? &*c.context_ : nullptr; });
    return ctx != nullptr ? *ctx : background;
}

void Command::setContext(core::Context ctx) {
    context_ = std::move(ctx);
}

std::istream& Command::in() const {
    std::istream* in = nearest(this, [](const Command& c) { return c.in_; });
    return in != nullptr ? *in : std::cin;
}

std::ostream& Command::out() const {
    std::ostream* out = nearest(this, [](const Command& c) { return c.out_; });
    return out != nullptr ? *out : std::cout;
}

std::ostream& Command::err() const {
    std::ostream* err = nearest(this, [](const Command& c) { return c.err_; });
    return err != nullptr ? *err : std::cerr;
}

bool Command::silencedErrors() const {
    return nearest(this, [](const Command& c) { return c.silenceErrors; });
}

bool Command::silencedUsage() const {
    return nearest(this, [](const Command& c) { return c.silenceUsage; });
}

// Recurses, so a call on the root reaches each command built so far.
void Command::resetFlags() {
    flags_.reset();
    persistentFlags_.reset();
    calledAs_.clear();
    // Sub-commands not built yet have nothing to reset.
    for (auto& child : children_)
        child->resetFlags();
}

}  // namespace shelvora::cli
