# bash completion for zarnsign                                   -*- shell-script -*-
# Commands, their options, key names from `zarnsign keys`, and files by the extension each place
# takes (extensions ignore case, as zarnsign does). Needs nothing from the bash-completion package.

# Options of every command, and of each command besides those.
_zarnsign_common_options='--json --quiet -q --help -h'
_zarnsign_file_list_options='--files-from --null -0 --shard --run-id'
# Global: bash-completion sources this file inside a function.
declare -gA _zarnsign_options=(
    [sign]="--encrypt --key --key-name --signer --jobs -j --dry-run -n $_zarnsign_file_list_options"
    [verify]="--key --jobs -j $_zarnsign_file_list_options"
    [inspect]="--key --jobs -j $_zarnsign_file_list_options"
    [keygen]='--name --display --token --from'
    [pubkey]=''
    [keys]=''
    [merge]='--shards --run-id'
)
# Options that take a value (the next word, or after "=").
_zarnsign_value_options=' --key --key-name --signer --jobs -j --files-from --shard --run-id --shards --name --display --token --from '

# Prints the names of the keys the program knows: the second tab-separated field of `keys`.
_zarnsign_key_names()
{
    local program=$1 marker name rest
    [[ $program == '~/'* ]] && program=$HOME/${program#'~/'}
    while IFS=$'\t' read -r marker name rest; do
        [[ -n $name ]] && printf '%s\n' "$name"
    done < <("$program" keys 2>/dev/null)
}

# Adds to COMPREPLY the folders, and the files whose extension is one of the given ones, that
# start with $1 (no extension given: every file).
_zarnsign_files()
{
    local cur=$1 extension pattern letter i file IFS=$'\n'
    shift
    compopt -o filenames 2>/dev/null
    if [[ $# -eq 0 ]]; then
        COMPREPLY+=($(compgen -f -- "$cur"))
        return
    fi
    COMPREPLY+=($(compgen -d -- "$cur"))
    for extension; do
        pattern='*.'
        for ((i = 0; i < ${#extension}; i++)); do
            letter=${extension:i:1}
            pattern+="[${letter,}${letter^}]"
        done
        # Folders came above, whatever their names.
        for file in $(compgen -f -X "!$pattern" -- "$cur"); do
            [[ -d $file ]] || COMPREPLY+=("$file")
        done
    done
}

_zarnsign()
{
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} program=${COMP_WORDS[0]}
    local command=${COMP_WORDS[1]} option= word i IFS=$' \t\n'
    COMPREPLY=()

    if ((COMP_CWORD == 1)); then
        if [[ $cur == -* ]]; then
            COMPREPLY=($(compgen -W '--help --version' -- "$cur"))
        else
            COMPREPLY=($(compgen -W "${!_zarnsign_options[*]}" -- "$cur"))
        fi
        return
    fi
    [[ -n $command && -v _zarnsign_options[$command] ]] || return

    # The option whose value is being typed: "--key FILE", or "--key=FILE", which bash splits
    # into "--key", "=" and "FILE".
    if [[ $cur == = ]]; then
        option=$prev
        cur=
    elif [[ $prev == = ]] && ((COMP_CWORD >= 3)); then
        option=${COMP_WORDS[COMP_CWORD - 2]}
    elif [[ $_zarnsign_value_options == *" $prev "* ]]; then
        option=$prev
    fi
    # After "--" every word is a path.
    for ((i = 2; i < COMP_CWORD; i++)); do
        [[ ${COMP_WORDS[i]} == -- ]] && option=-- && break
    done

    case $option in
        --key)
            _zarnsign_files "$cur" zovk
            return ;;
        --key-name)
            local names
            names=$(_zarnsign_key_names "$program")
            local IFS=$'\n'
            for word in $names; do
                [[ $word == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$word")")
            done
            return ;;
        --files-from)
            _zarnsign_files "$cur"
            return ;;
        --from)
            _zarnsign_files "$cur" zovk
            return ;;
        --signer | --jobs | -j | --shard | --run-id | --shards | --name | --display | --token)
            return ;;
    esac

    if [[ $cur == -* && $option != -- ]]; then
        COMPREPLY=($(compgen -W "${_zarnsign_options[$command]} $_zarnsign_common_options" -- "$cur"))
        return
    fi
    case $command in
        sign) _zarnsign_files "$cur" zovp ;;
        verify | inspect) _zarnsign_files "$cur" zovp zove ;;
        keygen | pubkey) _zarnsign_files "$cur" zovk ;;
        merge) _zarnsign_files "$cur" ;;
    esac
}

complete -F _zarnsign zarnsign
