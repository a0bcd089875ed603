// Messages and questions put to the user from inside a flow.
import { getState, setState } from '../state/store';

export function alertUser(text: string): void {
  setState((s) => ({ alerts: [...s.alerts, text] }));
}

export function dismissAlert(): void {
  setState((s) => ({ alerts: s.alerts.slice(1) }));
}

let capacityAnswer: ((go: boolean) => void) | null = null;

/** Shows the capacity warning and resolves with the user's decision. */
export function askCapacity(message: string): Promise<boolean> {
  capacityAnswer?.(false);
  return new Promise((resolve) => {
    capacityAnswer = resolve;
    setState({ capacityMessage: message });
  });
}

export function answerCapacity(go: boolean): void {
  const r = capacityAnswer;
  capacityAnswer = null;
  setState({ capacityMessage: null });
  r?.(go);
}

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

export function isCurrent(providerAtStart: string): boolean {
  return getState().provider === providerAtStart && !getState().cancelled;
}
