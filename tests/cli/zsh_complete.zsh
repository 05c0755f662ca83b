#!/usr/bin/env zsh
# Prints, one per line, the candidates zsh's completion offers for a command line, by typing the
# line and a Tab into an interactive zsh (without start-up files) on a pseudo-terminal.
# Usage: zsh_complete.zsh FUNCTION_FOLDER DUMP_FILE 'command line'
# DUMP_FILE caches compinit's scan of the function folders (made when absent).
zmodload zsh/zpty || exit 2
zpty shell zsh -f -i || exit 2
zpty -w shell "PS1=; fpath=(${(q)1} \$fpath); autoload -U compinit; compinit -u -C -d ${(q)2}"
# Every candidate added is printed with a mark; Tab completes and then prints an end mark. The
# marks are written split in the commands, so the terminal's echo of the commands never holds one.
zpty -w shell "compadd() { builtin compadd -O __added \"\$@\"; builtin compadd \"\$@\"; print -rl -- '' \"<cand\"\"idate>\${^__added[@]}\" >/dev/tty }"
zpty -w shell "__complete_and_mark() { zle complete-word; print -r -- '' '<end-of'\"-completion>\" >/dev/tty }"
zpty -w shell "zle -N __complete_and_mark; bindkey '^I' __complete_and_mark; zstyle ':completion:*' menu no"
zpty -w shell "print -- '<rea''dy>'"
zpty -r shell line '*<ready>*' || exit 2
zpty -n -w shell "$3"$'\t'
output=
while zpty -r shell line; do
  output+=$line
  [[ $line == *'<end-of-completion>'* ]] && break
done
zpty -d shell
print -rl -- ${(u)${(M)${(f)output//$'\r'/}:#<candidate>*}#<candidate>}
