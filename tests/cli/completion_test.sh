#!/usr/bin/env bash
# Completes command lines with one shell's completion for zarnsign and checks the candidates:
# the commands; each command's options, which must cover every option its --help names and none
# of another command's; the key names of the real program's `keys` (a fixture home with two key
# files, one name holding a space); files by the extension each place takes, as typed after an
# option, after "--key=" and as operands.
# Usage: completion_test.sh bash|zsh|fish ZARNSIGN COMPLETIONS_FOLDER EXAMPLES_FOLDER
set -euo pipefail
shell=$1
zarnsign=$(realpath "$2")
completions=$(realpath "$3")
examples=$(realpath "$4")
here=$(dirname "$(realpath "$0")")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "completion_test ($shell): $*" >&2; failures=$((failures + 1)); }
command -v "$shell" >/dev/null || { echo "completion_test: $shell is not installed (scripts/install-deps.sh)" >&2; exit 1; }

# A home whose documents folder holds the demo key and a new key named with a space, and a folder
# of files of every kind (contents do not matter to completion).
export HOME="$work/home"
mkdir -p "$HOME/Documents" "$work/files/folder"
cp "$examples/demo-key-DO-NOT-USE.zovk" "$HOME/Documents/"
"$zarnsign" keygen --quiet --name "team key" --display "Team" "$HOME/Documents/team.zovk"
(cd "$work/files" && touch a.zovp B.ZOVP c.zove k.zovk notes.txt)
[ "$("$zarnsign" keys | cut -f2 | sort | paste -sd,)" = "Demo,team key" ] || { echo "completion_test: the fixture keys are not known" >&2; exit 1; }

# Prints the candidates for a command line whose first word is "zarnsign" (the real program's
# path is completed instead), one per line, sorted: quoting, a folder's trailing "/" and the
# "--option=" before a value taken away.
candidates() {
  local line="${1/#zarnsign/$zarnsign}"
  case $shell in
    bash)
      bash --norc --noprofile -c '
        source "$1"
        line=$2
        read -ra words <<<"$line"
        [[ $line == *" " ]] && words+=("")
        # As bash splits words for completion: "=" is a word of its own.
        COMP_WORDS=()
        for word in "${words[@]}"; do
          if [[ $word == -*=* ]]; then
            COMP_WORDS+=("${word%%=*}" "=")
            [[ -n ${word#*=} ]] && COMP_WORDS+=("${word#*=}")
          else
            COMP_WORDS+=("$word")
          fi
        done
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        COMP_LINE=$line
        COMP_POINT=${#line}
        _zarnsign zarnsign "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$completions/zarnsign.bash" "$line" ;;
    zsh)
      timeout 30 zsh "$here/zsh_complete.zsh" "$completions" "$work/zcompdump" "$line" ;;
    fish)
      fish --no-config -c 'source $argv[1]; complete -C $argv[2]' "$completions/zarnsign.fish" "$line" |
        cut -f1 ;;
  esac | sed -e 's/\\//g' -e 's|/$||' -e 's/^--[a-z-]*=//' | sed '/^$/d' | sort -u
}

# expect LINE CANDIDATE... : exactly these candidates.
expect() {
  local line=$1 got want
  shift
  got=$(cd "$work/files" && candidates "$line" | paste -sd' ')
  want=$(printf '%s\n' "$@" | sed '/^$/d' | sort -u | paste -sd' ')
  [ "$got" = "$want" ] || fail "'$line': offered [$got], expected [$want]"
}

# offers LINE CANDIDATE... / offers_none LINE CANDIDATE... : among the candidates, or not.
offers() {
  local line=$1 got candidate
  shift
  got=$(cd "$work/files" && candidates "$line")
  for candidate; do
    grep -qxF -- "$candidate" <<<"$got" || fail "'$line' does not offer $candidate"
  done
}
offers_none() {
  local line=$1 got candidate
  shift
  got=$(cd "$work/files" && candidates "$line")
  for candidate; do
    grep -qxF -- "$candidate" <<<"$got" && fail "'$line' offers $candidate"
  done
  return 0
}

# The long options a command's --help names.
help_options() {
  "$zarnsign" "$1" --help | grep -o -- '--[a-z][a-z-]*' | sort -u
}

expect "zarnsign " sign verify inspect keygen pubkey keys merge
expect "zarnsign ver" verify

for command in sign verify inspect keygen pubkey keys merge; do
  mapfile -t documented < <(help_options "$command")
  [ ${#documented[@]} -gt 0 ] || fail "$command --help names no option"
  offers "zarnsign $command --" "${documented[@]}" --json --quiet --help
done
offers "zarnsign sign --" --encrypt --key --key-name --signer --jobs --files-from --null --shard --dry-run
offers "zarnsign verify --" --key --jobs --files-from --null --shard
offers "zarnsign inspect --" --key --jobs --files-from --null --shard --run-id
offers "zarnsign merge --" --shards --run-id
offers_none "zarnsign merge --" --key --shard --files-from --encrypt
offers_none "zarnsign verify --" --encrypt --key-name --signer --dry-run --name
offers_none "zarnsign keygen --" --key --key-name --encrypt --files-from
offers_none "zarnsign keys --" --key --name --display --encrypt
expect "zarnsign sign --key-" --key-name
offers "zarnsign sign -" -n -0 --dry-run --files-from --shard
offers_none "zarnsign verify -" -n --dry-run
expect "zarnsign verify --shard "
expect "zarnsign merge --shards "
expect "zarnsign sign --run-id "

expect "zarnsign sign --key-name " Demo "team key"
# fish shows each key's display name beside it.
if [ "$shell" = fish ]; then
  described=$(cd "$work/files" && fish --no-config -c 'source $argv[1]; complete -C $argv[2]' \
    "$completions/zarnsign.fish" "$zarnsign sign --key-name t")
  [ "$described" = "team key"$'\t'"Team" ] || fail "'zarnsign sign --key-name t' described as [$described], expected [team key<TAB>Team]"
fi
expect "zarnsign sign --key-name t" "team key"
expect "zarnsign sign --signer "

expect "zarnsign sign " a.zovp B.ZOVP folder
expect "zarnsign sign --encrypt -j 2 " a.zovp B.ZOVP folder
expect "zarnsign verify " a.zovp B.ZOVP c.zove folder
expect "zarnsign inspect --key k.zovk " a.zovp B.ZOVP c.zove folder
expect "zarnsign sign --key " k.zovk folder
expect "zarnsign verify --key=" k.zovk folder
expect "zarnsign sign --key=k" k.zovk
expect "zarnsign pubkey " k.zovk folder
expect "zarnsign keygen --name x " k.zovk folder
expect "zarnsign sign --files-from " a.zovp B.ZOVP c.zove k.zovk notes.txt folder
expect "zarnsign merge --shards 2 " a.zovp B.ZOVP c.zove k.zovk notes.txt folder

[ "$failures" -eq 0 ] || { echo "completion_test ($shell): $failures failed" >&2; exit 1; }
echo "completion_test ($shell): commands, options, key names and files complete"
