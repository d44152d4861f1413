#!/usr/bin/env bash
# A whole online match played by bots on three game processes through a matchmaking service
# on 127.0.0.1: the host (Alice) picks a one-minute match and creates a room, two clients
# (Bob, Cy) join; the host logs each name, starts the match, and the start reaches every
# peer; bots on every peer drive and fire, tanks die and respawn; the clock ends the match on
# every peer with the final scoreboard, whose rows agree on every peer; then a client leaves
# (unregistered on the host) and the host quits (the other client is back in the online menu).
# All three run at one pace, a fixed step of 0.1 s at 60 frames a second: six times real time.
# Usage: match_bots_three_processes.sh BUILD_DIR SOURCE_DIR
source "$(dirname "${BASH_SOURCE[0]}")/lib/online.sh"
source "$(dirname "${BASH_SOURCE[0]}")/lib/bot_match.sh"
start_service
bot_match
echo "match_bots_three_processes: ok ($DEATHS deaths)"
