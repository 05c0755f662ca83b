# fish completion for zarnsign: commands, their options, key names from `zarnsign keys`, and files
# by the extension each place takes (extensions ignore case, as zarnsign does).

set -l commands sign verify inspect keygen pubkey keys merge

# Folders, and the files starting with the token being completed whose extension is one of argv.
function __zarnsign_files
    # In "--key=FILE" the path starts after the "=".
    set -l token (string replace -r -- '^--[^=]*=' '' (commandline -ct))
    for path in $token*
        if test -d $path
            echo $path/
        else
            for extension in $argv
                string match -qi -- "*.$extension" $path; and echo $path
            end
        end
    end
end

# The names of the keys the program being completed knows, each with its display name as the
# description (the second and third fields of `keys`).
function __zarnsign_key_names
    set -l program (commandline -opc)[1]
    command $program keys 2>/dev/null | string replace -r -- '^[^\t]*\t([^\t]*)\t([^\t]*)\t.*$' '$1\t$2'
end

complete -c zarnsign -f
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -l help -s h -d 'Show usage'
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -l version -d 'Show the version'
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -a sign -d 'Sign projects in place'
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -a verify -d 'Check signatures and containers'
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -a inspect -d 'Report who signed or encrypted'
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -a keygen -d 'Make a new key file'
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -a pubkey -d 'Print the public key text'
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -a keys -d 'List the known keys'
complete -c zarnsign -n "not __fish_seen_subcommand_from $commands" -a merge -d 'Gather the reports of shards'

# Every command.
complete -c zarnsign -n "__fish_seen_subcommand_from $commands" -l json -d 'One JSON object per line'
complete -c zarnsign -n "__fish_seen_subcommand_from $commands" -l quiet -s q -d 'Errors only'
complete -c zarnsign -n "__fish_seen_subcommand_from $commands" -l help -s h -d "The command's usage"

# The commands that work on projects and containers.
set -l file_commands sign verify inspect
complete -c zarnsign -n "__fish_seen_subcommand_from $file_commands" -l key -x -a '(__zarnsign_files zovk)' -d 'Key file FILE[:NAME]'
complete -c zarnsign -n "__fish_seen_subcommand_from $file_commands" -l files-from -r -F -d 'Read the paths from a file'
complete -c zarnsign -n "__fish_seen_subcommand_from $file_commands" -l null -s 0 -d 'Paths in --files-from end with NUL'
complete -c zarnsign -n "__fish_seen_subcommand_from $file_commands" -l shard -x -d 'Work on shard K of N'
complete -c zarnsign -n "__fish_seen_subcommand_from $file_commands" -l jobs -s j -x -d 'Files at a time'
complete -c zarnsign -n "__fish_seen_subcommand_from $file_commands merge" -l run-id -x -d 'The run ID'
complete -c zarnsign -n "__fish_seen_subcommand_from sign" -a '(__zarnsign_files zovp)'
complete -c zarnsign -n "__fish_seen_subcommand_from verify inspect" -a '(__zarnsign_files zovp zove)'

complete -c zarnsign -n "__fish_seen_subcommand_from sign" -l encrypt -d 'Also write the .zove'
complete -c zarnsign -n "__fish_seen_subcommand_from sign" -l key-name -x -a '(__zarnsign_key_names)' -d 'A known key'
complete -c zarnsign -n "__fish_seen_subcommand_from sign" -l signer -x -d 'The signer name'
complete -c zarnsign -n "__fish_seen_subcommand_from sign" -l dry-run -s n -d 'Tell what would be signed, change nothing'

complete -c zarnsign -n "__fish_seen_subcommand_from keygen" -l name -x -d "The key's name"
complete -c zarnsign -n "__fish_seen_subcommand_from keygen" -l display -x -d 'The name the window shows'
complete -c zarnsign -n "__fish_seen_subcommand_from keygen" -l token -x -d 'Make the key in the token of this pkcs11: URI'
complete -c zarnsign -n "__fish_seen_subcommand_from keygen" -l from -r -d 'Bring this key into the token'
complete -c zarnsign -n "__fish_seen_subcommand_from keygen pubkey" -a '(__zarnsign_files zovk)'

complete -c zarnsign -n "__fish_seen_subcommand_from merge" -l shards -x -d 'The number of shards'
complete -c zarnsign -n "__fish_seen_subcommand_from merge" -F
