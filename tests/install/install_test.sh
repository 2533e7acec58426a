#!/usr/bin/env bash
# Installs the built CLI and tenantsim into a temporary prefix and checks what a user gets
# there: the completions load in bash, zsh and fish from their standard folders, every manual
# page renders with man -l without a warning, and cpack builds the .deb packages with their
# dependencies. Argument: the build folder (with shelvora, tenantsim and shelvora_docs built).
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" --component shelvora >/dev/null
cmake --install "$build" --prefix "$prefix" --component tenantsim >/dev/null
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config DO_NOT_TRACK=1
export PATH=$prefix/bin:$PATH
mkdir -p "$HOME"
share=$prefix/share

[ "$(command -v shelvora)" = "$prefix/bin/shelvora" ] || fail "shelvora is not installed in bin"
[ -x "$prefix/bin/tenantsim" ] || fail "tenantsim is not installed in bin"

# bash: the file bash-completion loads for the command name.
got=$(bash --norc --noprofile -c '
    source "$1" || exit 3
    fn=$(complete -p shelvora | sed -E "s/.*-F ([^ ]+).*/\1/")
    COMP_WORDS=(shelvora pub); COMP_CWORD=1; COMP_LINE="shelvora pub"; COMP_POINT=${#COMP_LINE}
    "$fn" shelvora pub shelvora
    printf "%s\n" "${COMPREPLY[@]}"' _ "$share/bash-completion/completions/shelvora") ||
    fail "bash completion does not load"
[ "$got" = publications ] || fail "bash completes 'shelvora pub' as '$got'"

# zsh: compinit finds the function in the vendor folder; asked with the completion system's
# output functions replaced by printers, it offers the commands.
got=$(zsh -f -c '
    fpath=("$1" $fpath)
    autoload -Uz compinit && compinit -u -d "$2"
    print -r -- "comps=$_comps[shelvora]"
    _describe() { local arr=$4; print -rl -- "${(@P)arr}"; }
    compdef() { :; }
    words=(shelvora backup cr); CURRENT=3
    _shelvora' _ "$share/zsh/vendor-completions" "$work/zcompdump") || fail "zsh completion does not load"
grep -qx 'comps=_shelvora' <<<"$got" || fail "zsh's compinit does not find _shelvora: $got"
grep -q '^create:' <<<"$got" || fail "zsh completes 'shelvora backup cr' as: $got"

# fish: completions are loaded from the vendor folder when the command is first completed.
got=$(fish --no-config -c '
    set -p fish_complete_path $argv[1]
    complete -C"shelvora backup cr"' "$share/fish/vendor_completions.d") ||
    fail "fish completion does not load"
grep -q "^create"$'\t' <<<"$got" || fail "fish completes 'shelvora backup cr' as: $got"

# Manual pages: one per command of the tree, each rendering without a warning.
man1=$share/man/man1
for page in shelvora.1 shelvora-backup-create.1 shelvora-publications-list.1 \
    shelvora-completion-bash.1; do
    [ -f "$man1/$page" ] || fail "missing manual page $page"
done
pages=0
for page in "$man1"/*.1; do
    pages=$((pages + 1))
    warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man -l $page fails"
    [ -z "$warnings" ] || fail "man -l $page warns: $warnings"
done
rendered=$(MANWIDTH=80 MANPATH=$share/man man shelvora-backup-create 2>/dev/null | col -b)
grep -Eq 'shelvora-backup-create +- ' <<<"$rendered" || fail "man shelvora-backup-create has no NAME"
grep -q 'EXAMPLES' <<<"$rendered" || fail "man shelvora-backup-create has no EXAMPLES"
grep -q -- '--full' <<<"$rendered" || fail "man shelvora-backup-create lists no --full"

# The packages: dpkg-shlibdeps names the linked libraries, the ones opened at run time are
# added by hand, and tenantsim comes on its own.
if command -v dpkg-shlibdeps >/dev/null; then
    (cd "$build" && cpack -G DEB -B "$work/deb" >"$work/cpack.log" 2>&1) ||
        fail "cpack -G DEB fails: $(cat "$work/cpack.log")"
    cli=$(ls "$work"/deb/shelvora_*.deb 2>/dev/null | head -1)
    sim=$(ls "$work"/deb/shelvora-tenantsim_*.deb 2>/dev/null | head -1)
    [ -n "$cli" ] && [ -n "$sim" ] || fail "cpack made no shelvora and shelvora-tenantsim packages"
    if [ -n "$cli" ]; then
        depends=$(dpkg-deb -f "$cli" Depends)
        for dep in libc6 libcurl4 libssl3 libjq1 libsecret-1-0; do
            grep -q "$dep" <<<"$depends" || fail "shelvora.deb does not depend on $dep: $depends"
        done
        contents=$(dpkg-deb -c "$cli")
        for path in ./usr/bin/shelvora ./usr/share/bash-completion/completions/shelvora \
            ./usr/share/zsh/vendor-completions/_shelvora \
            ./usr/share/fish/vendor_completions.d/shelvora.fish \
            ./usr/share/man/man1/shelvora-backup-create.1; do
            grep -q " $path\$" <<<"$contents" || fail "shelvora.deb lacks $path"
        done
        ! grep -q tenantsim <<<"$contents" || fail "shelvora.deb carries tenantsim"
    fi
else
    echo "dpkg-shlibdeps not installed: the .deb is not checked" >&2
fi

echo "$pages manual pages, $failures failures"
[ "$failures" -eq 0 ]
