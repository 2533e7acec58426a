/*
 * Holds the completion scripts for Bash, Zsh and Fish as templates and fills in their
 * placeholders. Each script calls the program back through its hidden entry command, passing the
 * words before the cursor and then the current word. It peels the directive off the last line of
 * the answer and tests its bits: 1 gives up, and 4 rules out file names when there are no
 * candidates. The templates therefore depend on the output format of that command and on the
 * values of CompletionDirective, and must change along with them.
 */
#include <string>

#include "cli/completion.hpp"

namespace shelvora::cli {
namespace {

// @NAME@ is the program, @FN@ the program's name made safe for shell function names and
// @ENTRY@ the hidden entry point the script asks for candidates.

constexpr const char* bashScript = R"SCRIPT(# bash completion for @NAME@
# Load it with: source <(@NAME@ completion bash)

__@FN@_bash_complete() {
    local -a words=()
    local i word
    # Bash splits "--flag=value" and "a:b" at the separator; join the pieces back so the
    # program sees the words as typed.
    for ((i = 1; i <= COMP_CWORD; i++)); do
        word="${COMP_WORDS[i]}"
        if ((${#words[@]} > 0)) && [[ $word == [=:]* || ${words[${#words[@]} - 1]} == *[=:] ]]; then
            words[${#words[@]} - 1]+="$word"
        else
            words+=("$word")
        fi
    done
    local cur=""
    if ((${#words[@]} > 0)); then
        cur="${words[${#words[@]} - 1]}"
        unset 'words[${#words[@]}-1]'
    fi

    local out
    out=$("${COMP_WORDS[0]}" @ENTRY@ "${words[@]}" "$cur" 2>/dev/null) || return 0
    local -a lines=()
    mapfile -t lines <<<"$out"
    local directive="${lines[${#lines[@]} - 1]#:}"
    [[ $directive =~ ^[0-9]+$ ]] || return 0
    unset 'lines[${#lines[@]}-1]'
    ((directive & 1)) && return 0

    # Bash replaces only the part of the word after its last "=" or ":".
    local prefix=""
    [[ $cur == *[=:]* ]] && prefix="${cur%"${cur##*[=:]}"}"
    COMPREPLY=()
    local line
    for line in "${lines[@]}"; do
        [[ -n $line ]] && COMPREPLY+=("${line#"$prefix"}")
    done
    ((directive & 2)) && compopt -o nospace 2>/dev/null
    ((${#COMPREPLY[@]} == 0 && (directive & 4))) && compopt +o default 2>/dev/null
    return 0
}

complete -o default -F __@FN@_bash_complete @NAME@
)SCRIPT";

// _describe separates a candidate from its description with a colon, so colons inside the name are
// escaped: "a:b", a tab and "Text" become "a\:b:Text". File names come up only when there are no
// candidates and bit 4 is clear. The closing test serves both ways of loading: autoloaded from
// fpath, the file's code runs as the function itself and must complete at once; sourced, it only
// registers the function.
constexpr const char* zshScript = R"SCRIPT(#compdef @NAME@
# zsh completion for @NAME@
# Load it with: source <(@NAME@ completion zsh)

_@FN@() {
    local -a args lines candidates
    local cur="${words[CURRENT]}" out directive line name desc
    args=("${(@)words[2,CURRENT-1]}")
    out="$("${words[1]}" @ENTRY@ "${args[@]}" "$cur" 2>/dev/null)" || return 1
    lines=("${(@f)out}")
    directive="${lines[-1]#:}"
    [[ $directive == <-> ]] || return 1
    lines=("${(@)lines[1,-2]}")
    (( directive & 1 )) && return 1
    for line in "${lines[@]}"; do
        [[ -z $line ]] && continue
        name="${line%%$'\t'*}"
        desc=""
        [[ $line == *$'\t'* ]] && desc="${line#*$'\t'}"
        candidates+=("${name//:/\\:}${desc:+:$desc}")
    done
    if (( ${#candidates} )); then
        if (( directive & 2 )); then
            _describe -t values '@NAME@' candidates -S ''
        else
            _describe -t values '@NAME@' candidates
        fi
        return
    fi
    (( directive & 4 )) && return 1
    _files
}

if [[ "${funcstack[1]}" == "_@FN@" ]]; then
    _@FN@ "$@"
else
    compdef _@FN@ @NAME@
fi
)SCRIPT";

// The condition given to -n does the fetching and leaves the result in global variables, which the
// -a expression then reads, so the program is run once for both. The directive starts at 1, so a
// program that prints nothing yields no candidates and no file names. When the condition is false
// the rule does not apply and Fish completes file names as usual.
constexpr const char* fishScript = R"SCRIPT(# fish completion for @NAME@
# Load it with: @NAME@ completion fish | source

function __@FN@_fish_fetch
    set -l tokens (commandline -opc)
    set -l cur (commandline -ct)
    set -g __@FN@_fish_lines ($tokens[1] @ENTRY@ $tokens[2..-1] "$cur" 2>/dev/null)
    set -g __@FN@_fish_directive 1
    if test (count $__@FN@_fish_lines) -gt 0
        if string match -qr '^:[0-9]+$' -- $__@FN@_fish_lines[-1]
            set __@FN@_fish_directive (string sub -s 2 -- $__@FN@_fish_lines[-1])
            set -e __@FN@_fish_lines[-1]
        end
    end
end

# True when the program's answer replaces file-name completion.
function __@FN@_fish_ready
    __@FN@_fish_fetch
    test (math "$__@FN@_fish_directive % 2") -eq 1; and return 0
    test (count $__@FN@_fish_lines) -gt 0; and return 0
    test (math "floor($__@FN@_fish_directive / 4) % 2") -eq 1
end

complete -c @NAME@ -e
complete -c @NAME@ -n __@FN@_fish_ready -f -a '(string join \n -- $__@FN@_fish_lines)'
)SCRIPT";

// The search resumes after the inserted value, so a value that contains the placeholder is not
// expanded again and cannot loop forever. The placeholder must not be empty, since an empty one
// would be found at every position without end.
std::string replaceAll(std::string text, std::string_view placeholder, std::string_view value) {
    for (std::size_t pos = text.find(placeholder); pos != std::string::npos;
         pos = text.find(placeholder, pos + value.size()))
        text.replace(pos, placeholder.size(), value);
    return text;
}

// Works byte by byte: "my-tool" becomes "my_tool", and a two-byte UTF-8 letter becomes two
// underscores. A leading digit can stay because the templates put an underscore before the name.
std::string functionName(std::string_view programName) {
    std::string out;
    for (char c : programName) {
        bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        out += safe ? c : '_';
    }
    return out;
}

}  // namespace

std::string WithProgramName(std::string text, std::string_view programName) {
    return replaceAll(std::move(text), "@NAME@", programName);
}

std::string CompletionScript(Shell shell, std::string_view programName, bool descriptions) {
    const char* script = shell == Shell::Bash  ? bashScript
                         : shell == Shell::Zsh ? zshScript
                                               : fishScript;
    // Bash cannot show descriptions, so it always asks for bare candidates.
    const bool wantDescriptions = descriptions && shell != Shell::Bash;
    // Both names lead to the same command, which looks at the name it was called by to decide
    // whether to print descriptions.
    std::string text =
        replaceAll(script, "@ENTRY@", wantDescriptions ? "__complete" : "__completeNoDesc");
    // The program's name goes in last, so nothing in it is taken for one of the other
    // placeholders. For "my-tool", `_@FN@` becomes `_my_tool` and `@NAME@` becomes `my-tool`.
    text = replaceAll(std::move(text), "@FN@", functionName(programName));
    return WithProgramName(std::move(text), programName);
}

}  // namespace shelvora::cli
